// brevant-send SERVICE TOPIC TEXT: sends one macro line to a running program.
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: brevant-send SERVICE TOPIC TEXT\n");
        return 2;
    }
    return 1;
}
