#pragma once

#include "platform/FileWorkStop.h"
#include "services/Leads/LeadFileImportService.h"

#include <QSet>
#include <QString>

#include <memory>
#include <vector>

namespace zd {

class Record;

// What a file import tests its rows against: the e-mails and Instagram values of the records
// stored when it began. They are read on the main thread in one pass that only copies the texts
// (`Stored`); the sets are built, and the rows sorted, on the file work's threads.
class KnownAddresses {
public:
    // How the import compares addresses (lower case, or case folding).
    using Fold = QString (*)(const QString&);

    struct Stored {
        std::vector<QString> emails;
        std::vector<QString> instagrams;
        void add(const QString& email, const QString& instagram);
    };

    // The rows that name no stored record, made into records; the others counted.
    struct Sorted {
        std::vector<std::shared_ptr<Record>> records;
        int duplicates = 0;
    };

    // Empty values never match.
    KnownAddresses(const Stored& stored, Fold fold);

    bool knows(const ImportedLeadRow& row) const;

    // A record of the row made with `make` and added to `records`, unless this knows the row:
    // then it is counted. For rows taken one at a time as the file is read.
    template <class Records, class Make>
    void sortOne(Records& records, int& duplicates, const ImportedLeadRow& row, Make& make) const
    {
        if (knows(row))
            ++duplicates;
        else
            records.push_back(make(row));
    }

    // Makes a record of each row this does not know, in order, with `make`. Rows of the file are
    // never tested against each other: two equal rows both become records. Throws
    // FileWork::Stopped when the program ends meanwhile.
    template <class Make>
    Sorted sort(const std::vector<ImportedLeadRow>& rows, Make make) const
    {
        Sorted out;
        out.records.reserve(rows.size());
        std::size_t tested = 0;
        for (const ImportedLeadRow& row : rows) {
            if (++tested % 4096 == 0)
                FileWork::stopIfAsked();
            sortOne(out.records, out.duplicates, row, make);
        }
        return out;
    }

private:
    Fold fold_;
    QSet<QString> emails_;
    QSet<QString> instagrams_;
};

} // namespace zd
