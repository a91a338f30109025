/*
 * Builds a centred column of symbol, title, message and, if an action is given, a button.
 * Everything is set up once in the constructor; afterwards the getters read the texts back from
 * the child widgets, which hold the only copy.
 */
#include "ui/design/EmptyState.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/Symbols.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

EmptyState::EmptyState(const QString& icon, const QString& title, const QString& message,
                       std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , symbol_(new SymbolImage(icon, 44, this))
    , title_(new QLabel(title, this))
    , message_(new QLabel(message, this))
{
    symbol_->setObjectName(QStringLiteral("emptyStateSymbol"));
    symbol_->setColor(DS::secondaryText());
    title_->setObjectName(QStringLiteral("emptyStateTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(DS::font(17, QFont::Bold));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    message_->setObjectName(QStringLiteral("emptyStateMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setFont(DS::font(13));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText, DS::secondaryText());
    message_->setPalette(palette);
    // Hidden explicitly, an empty message takes no room in the column and stays hidden when the
    // parent is shown.
    message_->setVisible(!message.isEmpty());

    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    // This stretch and the equal one at the end share the spare height, which keeps the content in
    // the middle.
    column->addStretch(1);
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    // Full width, so that wrapped lines get the room they need; the texts are centred themselves.
    column->addWidget(title_);
    column->addWidget(message_);
    // An empty std::function tests false; button_ then stays null, and actionButton() returns
    // that.
    if (action) {
        button_ = new QPushButton(QStringLiteral("Добавить"), this);
        button_->setObjectName(QStringLiteral("emptyStateAction"));
        PrimaryButtonStyle::apply(button_);
        // The callback moves into the connection and lives as long as it does, so the caller need
        // not keep it.
        connect(button_, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        column->addSpacing(10);
        column->addWidget(button_, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

QString EmptyState::icon() const { return symbol_->symbolName(); }
QString EmptyState::title() const { return title_->text(); }
QString EmptyState::message() const { return message_->text(); }

} // namespace zd::ui
