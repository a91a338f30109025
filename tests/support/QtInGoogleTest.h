#pragma once
// What Qt Test and GoogleTest need of each other; the build includes this header first in every
// test source.
//
// Qt Test's waiting checks (QTRY_VERIFY, QTRY_COMPARE and their _WITH_TIMEOUT forms) report a
// condition that never came true to Qt Test's own result log, which a GoogleTest program never
// reads: the check returned quietly and the test passed. These take their place, so a wait that
// runs out is a GoogleTest failure.
// They wait at least waitFloorMs whatever a test asks: they only wait until the condition holds,
// and a loaded machine may need longer than the figure its author had in mind.
#include <QTest>
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <ostream>

// A failed comparison of texts shows the texts, not their UTF-16 code units as bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace zd::test {
inline constexpr int waitFloorMs = 30000;
inline int waitLimit(int requestedMs) { return std::max(requestedMs, waitFloorMs); }
}

#undef QTRY_VERIFY_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                   \
    do {                                                                                          \
        if (!QTest::qWaitFor([&]() { return static_cast<bool>(expr); },                          \
                             ::zd::test::waitLimit(timeout))) {                                   \
            ADD_FAILURE() << "Still not true after waiting: " #expr;                              \
            return;                                                                               \
        }                                                                                         \
    } while (false)

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                                        \
    do {                                                                                          \
        if (!QTest::qWaitFor([&]() { return static_cast<bool>((expr) == (expected)); },          \
                             ::zd::test::waitLimit(timeout))) {                                   \
            EXPECT_EQ((expr), (expected)) << "Still unequal after waiting: " #expr;              \
            if (!static_cast<bool>((expr) == (expected)))                                         \
                return;                                                                           \
        }                                                                                         \
    } while (false)

#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 5000)
