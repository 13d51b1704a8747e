// The floor of any Qt program: a Qt Core application that prints one line and ends.
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::puts("kovarin-bench: a line");
    return 0;
}
