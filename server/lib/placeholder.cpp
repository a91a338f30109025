namespace zd::server { int placeholder() { return 0; } }
