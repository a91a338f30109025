// Keeps the UI library non-empty while no screen exists yet.
namespace zd::ui { int placeholder() { return 0; } }
