// Reads a 100,000-row lead file (quoted fields, Cyrillic names) with the lead file reader and,
// in the same run, reads the same bytes and decodes them as UTF-8: the floor any reader pays.
// Prints rows per second for both and their ratio. Goal: the reader within 4x of the floor.

#include "services/Leads/LeadFileImportService.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int rowCount = 100'000;
constexpr int rounds = 15;

const char* const firstNames[] = { "Иван", "Мария", "Алексей", "Ольга", "Дмитрий", "Анна", "Sergey", "Kate" };
const char* const lastNames[] = { "Петров", "Смирнова", "Кузнецов", "Попова", "Васильев", "Новикова" };
const char* const types[] = { "Rapper", "битмейкер", "Singer-songwriter", "Producer", "DJ", "" };
const char* const tags[] = { "\"trap, drill\"", "поп", "\"r&b; soul\"", "", "\"рэп, хип-хоп\"" };
const char* const countries[] = { "Россия", "Казахстан", "\"Germany, Berlin\"", "USA", "" };

QByteArray makeLeadFile()
{
    QByteArray file;
    file.reserve(rowCount * 120);
    file += "Имя,E-mail,Instagram,Тип,Теги,Страна\r\n";
    for (int i = 0; i < rowCount; ++i) {
        const char* first = firstNames[i % std::size(firstNames)];
        const char* last = lastNames[i % std::size(lastNames)];
        file += '"';
        file += first;
        file += ' ';
        file += last;
        file += ' ' + QByteArray::number(i) + ", MC\",";
        if (i % 5 != 0)
            file += "Artist." + QByteArray::number(i) + "@Mail.RU";
        file += ',';
        if (i % 3 != 0)
            file += " @artist_" + QByteArray::number(i) + ' ';
        file += ',';
        file += types[i % std::size(types)];
        file += ',';
        file += tags[i % std::size(tags)];
        file += ',';
        file += countries[i % std::size(countries)];
        file += "\r\n";
    }
    return file;
}

// Seconds that `work` takes; what it returns is freed after the clock stops, since freeing the
// result is the caller's business.
template <class Work>
double secondsOf(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    const auto made = work();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main()
{
    // Keep freed memory in the process, as a long-running application does. Otherwise glibc
    // hands the read's many small blocks back after every round while it keeps the decode's
    // few big ones, and the comparison would be one of page faults, not of work.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("leads.csv"));
    const QByteArray bytes = makeLeadFile();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    size_t rows = 0;
    const auto readRows = [&] {
        std::vector<zd::ImportedLeadRow> result = zd::LeadFileImportService::read(path);
        rows = result.size();
        return result;
    };
    qsizetype characters = 0;
    const auto readAndDecode = [&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(file.readAll());
        characters = text.size();
        return text;
    };

    // The two alternate, so that a busy moment of the machine falls on both alike; the best
    // round of each is the figure least disturbed by the rest of the machine.
    double readBest = 1e9;
    double floorBest = 1e9;
    for (int round = 0; round < rounds; ++round) {
        readBest = std::min(readBest, secondsOf(readRows));
        floorBest = std::min(floorBest, secondsOf(readAndDecode));
    }

    std::printf("lead file: %d data rows, %.1f MB, %lld characters; %zu usable rows read\n", rowCount,
                bytes.size() / 1e6, static_cast<long long>(characters), rows);
    std::printf("best of %d rounds:\n", rounds);
    std::printf("  LeadFileImportService::read   %8.2f ms  %12.0f rows/s\n", readBest * 1e3, rowCount / readBest);
    std::printf("  read + UTF-8 decode (floor)   %8.2f ms  %12.0f rows/s\n", floorBest * 1e3, rowCount / floorBest);
    std::printf("ratio %.2f (read / floor; goal: 4x or less)\n", readBest / floorBest);
    return 0;
}
