#include "Routes.h"

namespace zd::server {

namespace {

// The web studio the application shows in four of its sections. The start page travels in the
// fragment, which never reaches a server, and the session token only as a page global the
// application sets: the page itself names both, showing only whether a token arrived.
constexpr const char* studioPage = R"(<!doctype html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="referrer" content="no-referrer">
<title>Студия</title>
<style>
body { font: 15px system-ui, sans-serif; margin: 40px; color: #1c1c1e; }
h1 { font-size: 26px; }
p { color: #6e6e73; }
</style>
</head>
<body>
<h1 id="page"></h1>
<p id="token"></p>
<script>
var names = { contracts: "Договоры", focus: "Творческая сессия", news: "Сообщество", leads: "Лидогенератор" };
function show() {
    var start = decodeURIComponent(location.hash.slice(1));
    document.getElementById("page").textContent = "Студия: " + (names[start] || start || "—");
}
document.getElementById("token").textContent = typeof window.__crmToken === "string"
    ? "Сессия приложения передана" : "Сессия приложения не передана";
show();
window.addEventListener("hashchange", show);
</script>
</body>
</html>
)";

void studio(Call& call)
{
    call.response.status = 200;
    call.response.set_header("Cache-Control", "no-store");
    call.response.set_content(studioPage, "text/html; charset=utf-8");
}

} // namespace

void addStudioRoutes(Router& router)
{
    router.add("GET", "/studio/?", studio);
}

} // namespace zd::server
