/*
 * Builds the small pieces the community views share: labels, editors, links, request bodies,
 * previews and the status line. The free functions keep no state between calls. A widget made here
 * belongs to the parent passed in, or to the caller when there is none.
 */
#include "ui/features/Community/CommunityKit.h"

#include "services/Community/CommunityFiles.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/DesignSystem.h"

#include <QJsonDocument>

namespace zd::ui::community {

QLabel* outsideText(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Set before the text: a label's default format guesses from the content and could take a
    // member's text for markup.
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setText(text);
    return label;
}

std::optional<QUrl> httpsLink(const QString& link)
{
    if (!link.startsWith(QLatin1String("https:")))
        return std::nullopt;
    // The tolerant default would repair a malformed address, such as one with a space in it.
    // Strict parsing leaves it invalid, so the next check turns it away.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QPlainTextEdit* selectionEditor(QWidget* parent, const QFont& font, const QString& name)
{
    auto* editor = new QPlainTextEdit(parent);
    editor->setObjectName(name);
    editor->setReadOnly(true);
    editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    editor->setFrameShape(QFrame::NoFrame);
    // With both bars off nothing shows that text is cut, so the caller has to give the editor the
    // text's full size.
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lines break where the painted text breaks them, a long link inside itself.
    editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor->setFont(font);
    editor->document()->setDocumentMargin(0);
    editor->viewport()->setAutoFillBackground(false);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    return editor;
}

void showInEditor(QWidget* editor, const QString& text)
{
    // The cast is unchecked, so `editor` must be a QPlainTextEdit, as selectionEditor() returns.
    auto* shown = static_cast<QPlainTextEdit*>(editor);
    if (shown->toPlainText() != text)
        shown->setPlainText(text);
}

QByteArray jsonBody(const QJsonObject& members)
{
    return QJsonDocument(members).toJson(QJsonDocument::Compact);
}

QImage previewPicture(const QByteArray& bytes, const QString& serverAddress)
{
    // Checked before any decoding; a file of exactly the maximum size still passes.
    if (bytes.size() > CommunityFiles::maxFileBytes)
        return {};
    return PictureDecoder::fitting(bytes, previewBound, PictureDecoder::Origin::ofAddress(QUrl(serverAddress)));
}

StatusLine::StatusLine(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("statusLine"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, orange());
    setPalette(palette);
    setVisible(false);
}

void StatusLine::setMessage(const QString& message)
{
    // Setting the same text again would drop the user's selection.
    if (text() != message)
        setText(message);
    setVisible(!message.isEmpty());
}

QColor StatusLine::orange() { return DS::warningText(); }

} // namespace zd::ui::community
