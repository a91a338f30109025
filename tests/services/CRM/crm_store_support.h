#pragma once

#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>

#include <memory>

namespace zd::test {

// A store of the test's own with helpers to fill it with contacts.
class CRMStore {
public:
    CRMStore()
        : container_(std::make_shared<ModelContainer>(librarySchema(), dir_.filePath(QStringLiteral("Library.store"))))
    {
        container_->mainContext().setAutosaveEnabled(false);
    }

    ModelContext& context() { return container_->mainContext(); }
    const std::shared_ptr<ModelContainer>& container() const { return container_; }
    QString path() const { return container_->path(); }

    std::shared_ptr<Contact> add(const QString& name, ContactKind kind = ContactKind::Artist, const QString& email = {},
                                 const QString& instagram = {})
    {
        auto contact = Contact::create(name, kind, email, QString(), LeadStatus::New);
        contact->setInstagram(instagram);
        context().insert(contact);
        return contact;
    }

    // Another connection that holds the store's write lock while it lives, so saves cannot commit.
    struct WriteLock {
        explicit WriteLock(const QString& path)
            : database(path.toStdString(), SQLite::OPEN_READWRITE)
        {
            database.exec("BEGIN EXCLUSIVE");
        }
        ~WriteLock() { database.exec("ROLLBACK"); }
        SQLite::Database database;
    };

private:
    QTemporaryDir dir_;
    std::shared_ptr<ModelContainer> container_;
};

} // namespace zd::test
