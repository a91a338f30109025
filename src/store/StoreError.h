#pragma once

#include "base/Error.h"

#include <QString>

#include <optional>

struct sqlite3;

namespace SQLite {
class Exception;
}

namespace zd {

// A failure of the object store.
class StoreError : public Error {
public:
    // What a caller may branch on. Only `notAStore` says anything about the file's content: the
    // disk kinds come from a disk that refuses to read or write a file that may well be whole, with
    // the only copy of unsent edits in it, so nothing may delete or set the file aside for them.
    enum class Kind {
        failed,       // anything else (a statement refused, a record of another store)
        notAStore,    // damaged, foreign, or written under another schema version
        diskFull,     // no space (or quota) left for the file or its companions
        readOnly,     // the folder or the file may not be written, or the file may not be opened
        diskFailure,  // the disk failed to read or write
        busy,         // another program holds the file locked
    };

    explicit StoreError(const QString& message, Kind kind = Kind::failed)
        : Error(message)
        , kind_(kind)
    {
    }

    Kind kind() const { return kind_; }
    bool isDiskError() const { return kind_ == Kind::diskFull || kind_ == Kind::readOnly || kind_ == Kind::diskFailure; }

    // SQLite's failure on the file at `path` named for what it is when the disk or another program
    // caused it (a disk kind or `busy`, the Russian text naming the file); nullopt when it is
    // anything else. `handle` (may be null) is the failed connection: its last system error tells
    // a full disk from a failing one where SQLite reports both as an I/O error.
    static std::optional<StoreError> fromEnvironment(const SQLite::Exception& failure, sqlite3* handle,
                                                     const QString& path);

private:
    Kind kind_;
};

} // namespace zd
