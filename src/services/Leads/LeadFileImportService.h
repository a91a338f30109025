#pragma once

#include "base/Error.h"
#include "models/Enums.h"

#include <QByteArray>
#include <QString>

#include <functional>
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

    // The largest file read: a larger one is refused before a byte of it is read, and a file that
    // grows past it while it is read stops at the bound (`ImportError::Kind::TooLarge`). Its bytes
    // are held while it is read, and its rows, made into records, take about nine times its size
    // (a 100 MB file of a million rows).
    inline constexpr qint64 maxFileBytes = 128LL * 1024 * 1024;

    // The bytes decoded into text at a time: the text of a whole file takes twice its bytes.
    inline constexpr qsizetype textWindowBytes = 1 << 20;

    // Takes each row as it is read, in file order.
    using RowSink = std::function<void(ImportedLeadRow&&)>;

    // Reads the file the user picked and hands its rows to `take`, one at a time, so that a caller
    // who makes records of them never holds the rows of the whole file as well. Only a regular file
    // is read (a link to one included); a FIFO, a device or a folder is refused at once. Throws
    // ImportError or FileReadError, or FileWork::Stopped when the program ends, or the work is
    // cancelled, while the file is read.
    void read(const QString& path, const RowSink& take);
    // The rows of the file in file order.
    std::vector<ImportedLeadRow> read(const QString& path);

    // The same for the bytes of a file already read. Throws ImportError. The encoding is decided
    // on all the bytes; they are then decoded about `windowBytes` at a time, each window read
    // before the next is decoded.
    void readData(QByteArray bytes, const RowSink& take, qsizetype windowBytes = textWindowBytes);
    std::vector<ImportedLeadRow> readData(const QByteArray& bytes);

} // namespace LeadFileImportService

} // namespace zd
