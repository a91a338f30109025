#pragma once

#include "base/Error.h"
#include "models/Enums.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace zd {

// One usable row of a lead file: it always has an e-mail or an Instagram link.
struct ImportedLeadRow {
    QString name;      // the name column, else derived from the e-mail or the Instagram link, else "Без имени"
    QString email;     // trimmed, lower case; may be empty
    QString instagram; // a profile link; may be empty, but not together with email
    DiscoveredLeadType type = DiscoveredLeadType::Artist; // Artist, Rapper, Singer or Producer
    QString tags;
    QString country;

    friend bool operator==(const ImportedLeadRow&, const ImportedLeadRow&) = default;
};

// Reads a delimited text file of leads (CSV, TSV, semicolon-separated) that the user picked.
// Stores nothing: callers turn the rows into records under their own duplicate rules.
namespace LeadFileImportService {

    // The reader's own failures.
    class ImportError : public Error {
    public:
        enum class Kind { Empty, InvalidEncoding, MissingContacts, TooLarge };

        explicit ImportError(Kind kind);
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    // The file could not be read; message() is the platform's description.
    class FileReadError : public Error {
    public:
        using Error::Error;
    };

    // The largest file read. Its rows, made into records, take about ten times its size in
    // memory (a 100 MB file of a million rows, 1.1 GB), beside the file's text while it is read:
    // a larger file is refused before a byte of it is read (`ImportError::Kind::TooLarge`).
    inline constexpr qint64 maxFileBytes = 128LL * 1024 * 1024;

    // The rows of the file in file order. Throws ImportError or FileReadError, or FileWork::Stopped
    // when the program ends while the file is read.
    std::vector<ImportedLeadRow> read(const QString& path);

    // The same for the bytes of a file already read. Throws ImportError.
    std::vector<ImportedLeadRow> readData(const QByteArray& bytes);

} // namespace LeadFileImportService

} // namespace zd
