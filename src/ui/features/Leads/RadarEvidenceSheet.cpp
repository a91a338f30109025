/*
 * Fills a modal sheet from one lead when it is constructed and keeps no reference to the lead
 * afterwards. The evidence is read from the lead once; the contact list is built with or without
 * it, while the reasons, links, e-mail context and recent titles need it to be present. The rows
 * go into a content widget, which is handed to a scroll area at the end. Link buttons share an
 * object name, and link() finds them by it.
 */
#include "ui/features/Leads/RadarEvidenceSheet.h"

#include "models/LeadGeneratorModels.h"
#include "services/Leads/ArtistRadar.h"
#include "ui/design/ClampedText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PlainLabel.h"
#include "ui/features/Shared/PublishedContactList.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

    // Parses the address when the button is made and stores the QUrl in the click handler, so the
    // handler does not depend on the lead still existing. Callers check the address before they
    // ask for a button.
    QPushButton* linkButton(const QString& title, const QString& url, QWidget* parent)
    {
        auto* button = new QPushButton(title, parent);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setObjectName(QStringLiteral("evidenceLink"));
        QObject::connect(button, &QPushButton::clicked, button,
                         [target = QUrl(url, QUrl::StrictMode)] { QDesktopServices::openUrl(target); });
        return button;
    }

} // namespace

RadarEvidenceSheet::RadarEvidenceSheet(const GeneratedLead& lead, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(lead.name());
    setFixedSize(sheetWidth, sheetHeight);

    // Has no parent at first; scroll->setWidget() below takes ownership of it, together with the
    // rows built inside.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(plainLabel(lead.name(), DS::font(22, QFont::Bold), palette().color(QPalette::Text), content));

    const std::optional<ArtistEvidence> evidence = ArtistRadar::evidence(lead);
    column->addWidget(new PublishedContactList(ArtistRadar::publishedContacts(evidence, lead), content));
    if (evidence) {
        for (const QString& reason : evidence->reasons) {
            QLabel* line = plainLabel(QStringLiteral("• ") + reason, DS::font(13), palette().color(QPalette::Text), content);
            line->setWordWrap(true);
            column->addWidget(line);
        }
        // Both addresses come from the channel's own texts: only web pages are opened.
        if (ArtistRadar::isWebLink(evidence->releaseURL))
            column->addWidget(linkButton(QStringLiteral("Послушать релиз"), evidence->releaseURL, content), 0, Qt::AlignLeft);
        if (ArtistRadar::isWebLink(evidence->emailSource))
            column->addWidget(linkButton(QStringLiteral("Где опубликован email"), evidence->emailSource, content), 0,
                              Qt::AlignLeft);
        if (!evidence->emailContext.isEmpty()) {
            QLabel* context = plainLabel(evidence->emailContext, DS::font(13), palette().color(QPalette::Text), content);
            context->setObjectName(QStringLiteral("emailContext"));
            context->setWordWrap(true);
            context->setTextInteractionFlags(Qt::TextSelectableByMouse);
            context->setContentsMargins(8, 8, 8, 8);
            // A label does not paint its own background by default, so the faint Window colour set
            // below would not show without this.
            context->setAutoFillBackground(true);
            QPalette faint = context->palette();
            faint.setColor(QPalette::Window, DS::withOpacity(DS::ink(), 0.05));
            context->setPalette(faint);
            column->addWidget(context);
        }
        column->addWidget(plainLabel(QStringLiteral("Последние публикации"), DS::font(14, QFont::DemiBold),
                                     palette().color(QPalette::Text), content));
        for (const QString& title : evidence->recentTitles)
            column->addWidget(new ClampedText(title, DS::font(13), 2, content));
    }
    auto* done = new QPushButton(QStringLiteral("Готово"), content);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    footer->addWidget(done);
    column->addLayout(footer);
    // Takes up the spare height, so a lead with few rows keeps them together at the top instead of
    // spread over the sheet.
    column->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(content);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(scroll);
}

QAbstractButton* RadarEvidenceSheet::link(const QString& title) const
{
    // The search goes through nested children, as the buttons sit inside the scroll area's
    // content. The title must match the button text exactly; the "Готово" button is not found,
    // since it lacks the shared object name.
    for (auto* button : findChildren<QPushButton*>(QStringLiteral("evidenceLink"))) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

} // namespace zd::ui
