#pragma once

#include "support/TemporaryHome.h"

#include "models/LeadGeneratorModels.h"
#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/Database.h>

#include <memory>

namespace zd::test {

// A temporary home with a store of the test's own, and helpers to fill it with leads.
class LeadsStore {
public:
    LeadsStore()
        : container_(std::make_shared<ModelContainer>(librarySchema(), dir_.filePath(QStringLiteral("Library.store"))))
    {
        container_->mainContext().setAutosaveEnabled(false);
    }

    ModelContext& context() { return container_->mainContext(); }
    const std::shared_ptr<ModelContainer>& container() const { return container_; }

    std::shared_ptr<GeneratedLead> lead(const QString& name, qint64 score = 50, const QString& email = {},
                                        const QString& instagram = {})
    {
        auto lead = GeneratedLead::create(name, LeadProvider::YouTube, QStringLiteral("UC-") + name);
        lead->setLeadScore(score);
        lead->setEmail(email);
        lead->setInstagram(instagram);
        context().insert(lead);
        return lead;
    }

    std::shared_ptr<LeadSearchSession> search(const QString& query, const QString& url = {}, qint64 found = 0)
    {
        auto session = LeadSearchSession::create(LeadProvider::YouTube, QStringLiteral("Битмейкеры из поиска"), query, url);
        session->setFound(found);
        context().insert(session);
        return session;
    }

    // Lets the store announce its changes (the coalesced signal) and the views follow.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Every insert into a record type's table is refused until the lock goes: saves fail.
    // Inserts into the entity's table fail once it holds `allowed` rows.
    struct RefusedInserts {
        RefusedInserts(ModelContainer& container, const EntityInfo& entity, int allowed = 0)
            : database(container.database())
            , table(ModelContainer::tableName(entity).toStdString())
        {
            database.exec("CREATE TRIGGER test_refuse BEFORE INSERT ON " + table + " WHEN (SELECT COUNT(*) FROM " + table
                          + ") >= " + std::to_string(allowed) + " BEGIN SELECT RAISE(ABORT, 'no space left'); END");
        }
        ~RefusedInserts() { database.exec("DROP TRIGGER test_refuse"); }
        int stored() { return database.execAndGet("SELECT COUNT(*) FROM " + table).getInt(); }
        SQLite::Database& database;
        std::string table;
    };

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return path;
    }

private:
    TemporaryHome home_;
    QTemporaryDir dir_;
    std::shared_ptr<ModelContainer> container_;
};

// Clicks a table cell at a point inside it (its centre unless given).
inline void clickCell(QAbstractItemView* view, const QModelIndex& index, std::optional<QPoint> at = std::nullopt)
{
    const QRect cell = view->visualRect(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at ? *at : cell.center());
}

} // namespace zd::test
