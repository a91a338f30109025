#include <cstdio>
int main() { std::puts("zadudozere-server: not built yet"); return 0; }
