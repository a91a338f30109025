#pragma once

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace zd {
class ModelContext;
}

namespace zd::ui {

// The entries of the task editor's "Лид" picker: "Без привязки" (the empty id), then every contact
// of the store sorted by name, each standing for its id in upper-case text. A model, so that a
// store of many thousand contacts opens the editor at once.
class ContactPickerModel : public QAbstractListModel {
    Q_OBJECT
public:
    static inline const QString noContact = QStringLiteral("Без привязки");
    // The role that holds an entry's contact id text.
    static constexpr int IdRole = Qt::UserRole;

    explicit ContactPickerModel(ModelContext& context, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The row of the entry that stands for an id, or -1 when none does.
    int rowOf(const QString& contactID) const;
    QString idAt(int row) const;

private:
    struct Entry {
        QString id;
        QString name;
    };
    std::vector<Entry> entries_;
};

} // namespace zd::ui
