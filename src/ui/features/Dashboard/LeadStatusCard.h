#pragma once

#include <QColor>
#include <QFrame>
#include <QStringList>

class QLabel;
class QVBoxLayout;

namespace zd::ui {

class SymbolImage;

// One important lead status on the dashboard: its symbol and raw value, the number of contacts in
// it, the first three of their names, or "Нет лидов".
class LeadStatusCard : public QFrame {
    Q_OBJECT
public:
    static inline const QString noLeads = QStringLiteral("Нет лидов");

    LeadStatusCard(const QString& status, const QString& symbol, QWidget* parent = nullptr);

    void showLeads(qsizetype count, const QStringList& names, const QColor& color);

    QString status() const;
    QString count() const;
    // The names shown, or "Нет лидов" alone.
    QStringList lines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    SymbolImage* symbol_;
    QLabel* status_;
    QLabel* count_;
    QVBoxLayout* names_;
};

} // namespace zd::ui
