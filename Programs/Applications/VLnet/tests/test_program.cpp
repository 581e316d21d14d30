// A program for the installation tests: writes "<program>.ran" with its argument count.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string mark = std::string(argv[0]) + ".ran";
    if (std::FILE* f = std::fopen(mark.c_str(), "w")) {
        std::fprintf(f, "%d\n", argc - 1);
        std::fclose(f);
    }
    return 0;
}
