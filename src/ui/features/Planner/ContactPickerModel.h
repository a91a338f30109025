#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <vector>

namespace zd {
class ModelContext;
}

namespace zd::ui {

// The entries of the task editor's "Лид" picker: "Без привязки" (the empty id), then every contact
// of the store sorted by name, each standing for its id in upper-case text. A model, so that a
// store of many thousand contacts opens the editor at once.
//
// A store of up to `sortedAtOnce` contacts fills the model as it is made. More are read a slice a
// turn of the event loop and sorted on a pool thread: a million took the window two and a half
// seconds to read and sort. Until they are there (`loading()`, then `loaded`), the picker holds
// "Без привязки" alone.
class ContactPickerModel : public QAbstractListModel {
    Q_OBJECT
public:
    static inline const QString noContact = QStringLiteral("Без привязки");
    // The role that holds an entry's contact id text.
    static constexpr int IdRole = Qt::UserRole;
    static constexpr std::size_t defaultSortedAtOnce = 20000;
    static constexpr std::size_t contactsPerTurn = 65536;

    explicit ContactPickerModel(ModelContext& context, QObject* parent = nullptr,
                                std::size_t sortedAtOnce = defaultSortedAtOnce, std::size_t perTurn = contactsPerTurn);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The row of the entry that stands for an id, or -1 when none does.
    int rowOf(const QString& contactID) const;
    QString idAt(int row) const;
    bool loading() const { return loading_; }

Q_SIGNALS:
    void loaded();

public:
    struct Entry {
        QUuid id;       // null: "Без привязки"
        QString name;
    };

private:
    void take(std::vector<Entry> sorted);

    std::vector<Entry> entries_;
    bool loading_ = false;
};

} // namespace zd::ui
