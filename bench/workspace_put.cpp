// PUT /workspace of 10,000, 40,000 and 80,000 contacts (a comment each, and a task per ten
// contacts) against the stand-in server on loopback, beside a plain nlohmann::json::parse of the
// same bytes in the same run. Prints both medians and their ratio per size; the upload should stay
// within twice the plain parse, and the ratio should not grow with the size.

#include "bench_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace zd::bench;

namespace {

// Used both as the loop bound and in the printed heading, so the two cannot disagree.
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

// The double representation keeps fractions of a millisecond: 1,500 microseconds come back as 1.5.
// The clock is steady, so a change of the system time cannot distort a measurement.
double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A workspace as the client sends it: every contact field, a comment per contact.
nlohmann::json workspace(int contacts)
{
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < contacts; ++i) {
        const std::string n = std::to_string(i);
        // The number is padded with zeros to the twelve digits of an id's last group: contact
        // 10000 has five digits and gets seven zeros, "000000010000". The subtraction is unsigned,
        // but an int has at most ten digits, so it cannot wrap.
        list.push_back({ { "id", "C0FFEE00-0000-4000-8000-" + std::string(12 - n.size(), '0') + n },
                         { "name", "Артист " + n },
                         { "realName", "Иван Петров" },
                         { "email", "artist" + n + "@mail.example" },
                         { "instagram", "https://instagram.com/artist" + n },
                         { "country", "Россия" },
                         { "city", "Москва" },
                         { "genre", "Trap" },
                         { "notes", "Любит тёмные биты, звонить после 18:00" },
                         { "tags", "drill, trap" },
                         { "kindRaw", "artist" },
                         { "typeRaw", "" },
                         { "statusRaw", "new" },
                         { "contactChannelsJSON", "[]" },
                         { "leadScore", i % 100 },
                         { "createdAt", 1700000000000.5 + i },
                         { "comments", { { { "id", "AB000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n },
                                           { "text", "Отправил пак, ждёт ответа" },
                                           { "createdAt", 1700000000000.0 + i } } } } });
    }
    nlohmann::json tasks = nlohmann::json::array();
    // Integer division gives 1,000 tasks for 10,000 contacts; their due dates lie one minute
    // (60,000 ms) apart.
    for (int i = 0; i < contacts / 10; ++i)
        tasks.push_back({ { "id", "TA5C0000-0000-4000-8000-" + std::string(12 - std::to_string(i).size(), '0') + std::to_string(i) },
                          { "title", "Задача " + std::to_string(i) },
                          { "dueDate", 1700000000000.0 + i * 60000.0 },
                          { "isDone", false } });
    return { { "contacts", list }, { "tasks", tasks }, { "credits", nlohmann::json::array() }, { "schemaVersion", 2 } };
}

// Joins text around a document that is already serialized, so data must be valid JSON: version 0
// and {} give {"version":0,"data":{}}.
std::string uploadBody(long long version, const std::string& data)
{
    return R"({"version":)" + std::to_string(version) + R"(,"data":)" + data + "}";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Declared before the server, so it is destroyed after it: the directory is removed only once
    // the server object is gone.
    QTemporaryDir data;
    Server server(data.path());
    const QUrl address(server.address());
    httplib::Client http(address.host().toStdString(), address.port());
    // Wide limits let a slow upload be measured instead of ending as a failed request.
    http.set_read_timeout(std::chrono::minutes(5));
    http.set_write_timeout(std::chrono::minutes(5));

    const nlohmann::json credentials { { "email", seedEmail.toStdString() }, { "password", seedPassword.toStdString() } };
    const auto signedIn = http.Post("/auth/login", credentials.dump(), "application/json");
    // The result is false when no response arrived, so it must be tested before the status is
    // read.
    if (!signedIn || signedIn->status != 200) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    const httplib::Headers authorization { { "Authorization", "Bearer " + nlohmann::json::parse(signedIn->body).at("token").get<std::string>() } };

    // Kept outside both loops because all sizes write to the same account: each upload names the
    // version the previous reply returned.
    long long version = 0;
    std::printf("PUT /workspace over loopback beside nlohmann::json::parse of the same bytes (median of %d)\n", kRuns);
    for (const int contacts : { 10'000, 40'000, 80'000 }) {
        // Serialized once per size, outside both timings.
        const std::string document = workspace(contacts).dump();
        std::vector<double> puts, parses;
        std::size_t bytes = 0;
        for (int run = 0; run < kRuns; ++run) {
            // Rebuilt in each run because the version changes; the parse and the upload then get
            // the same bytes.
            const std::string body = uploadBody(version, document);
            bytes = body.size();

            auto start = Clock::now();
            const nlohmann::json plain = nlohmann::json::parse(body);
            parses.push_back(millisecondsSince(start));
            // Malformed text would already have thrown in parse; this check also gives the timed
            // result a use.
            if (!plain.is_object())
                return 1;

            // Times the whole exchange, from sending the body to having the reply. The parsed tree
            // is still alive here, so freeing it falls outside both timings.
            start = Clock::now();
            const auto stored = http.Put("/workspace", authorization, body, "application/json");
            puts.push_back(millisecondsSince(start));
            // A missing response is reported as status 0.
            if (!stored || stored->status != 200) {
                std::fprintf(stderr, "PUT /workspace failed: %d\n", stored ? stored->status : 0);
                return 1;
            }
            // Read after the clock has stopped, so parsing the reply does not count towards the
            // upload.
            version = nlohmann::json::parse(stored->body).at("version").get<long long>();
        }
        const double put = median(puts);
        const double parse = median(parses);
        // A PUT of 300 ms beside a parse of 200 ms prints 1.50. The target is only printed: a
        // higher ratio does not change the exit status.
        std::printf("%6d contacts (%5.1f MB): PUT %8.1f ms, parse %8.1f ms, ratio %.2f (target: at most 2)\n", contacts,
                    static_cast<double>(bytes) / 1e6, put, parse, put / parse);
        // Shows each size as soon as it is done, even when the output is piped and therefore
        // buffered.
        std::fflush(stdout);
    }
    return 0;
}
