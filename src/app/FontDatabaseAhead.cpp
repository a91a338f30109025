/*
 * Asks for the font families only to fill the database; the list is dropped.
 */
#include "app/FontDatabaseAhead.h"

#include <QFontDatabase>
#include <QStringList>

namespace zd::app {

std::jthread fillFontDatabaseAhead()
{
    return std::jthread([] { QFontDatabase::families(); });
}

} // namespace zd::app
