#pragma once

#include <QString>

namespace zd::test {

// Screens write money and dates in the user's system locale, which a process takes from its
// environment (LANG) once; the application's own texts stay Russian. A test that looks at a screen
// the way both kinds of user see it (a Russian desktop, and "C.UTF-8") runs its body once in each:
//
//     if (test::runInEachSystemLocale())
//         return;  // the body ran, and passed, in a program of its own for each locale
//     ... build the screen, check it, save its screenshot ...
//
// In the test program started for one locale it returns false and the body runs there.
bool runInEachSystemLocale();

// The system locale a body runs in ("ru_RU" or "C"); empty outside runInEachSystemLocale().
QString systemLocaleName();

} // namespace zd::test
