#pragma once

#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace zd::ui {

// The page on which the user keeps the own Type list and picks the contact table's columns. Every
// keystroke and toggle writes its "crm." key at once; "Отмена" writes back the values of the
// moment the page was first shown, "Сохранить и выйти" and the navigation's back control only
// leave. Meant to be pushed onto a NavigationStack; it leaves with NavigationStack::dismiss.
class CRMDisplaySettingsView : public QWidget {
    Q_OBJECT
public:
    // The ten values of the page: the Type list, then the nine column flags in table order.
    struct Snapshot {
        QString types;
        bool type{};
        bool date{};
        bool comment{};
        bool email{};
        bool instagram{};
        bool country{};
        bool genre{};
        bool status{};
        bool score{};

        static Snapshot stored();
        // Writes the values back, the Type list first, then the flags in table order.
        void restore() const;
        std::array<bool, 9> flags() const;
        bool operator==(const Snapshot&) const = default;
    };

    explicit CRMDisplaySettingsView(QWidget* parent = nullptr);

    const std::optional<Snapshot>& snapshot() const { return snapshot_; }
    QPlainTextEdit* typesEditor() const { return types_; }
    // The toggle labelled `title` ("Type", "Дата добавления", ..., "Score").
    QCheckBox* toggle(const QString& title) const;
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveAndLeaveButton() const { return saveAndLeave_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void cancel();
    void followSettings(const QString& key);

    std::optional<Snapshot> snapshot_;
    QPlainTextEdit* types_;
    std::array<QCheckBox*, 9> toggles_ {};
    QPushButton* cancel_;
    QPushButton* saveAndLeave_;
};

} // namespace zd::ui
