// Writes a kit of the corpus as a WAV file and prints its true pulse count.
//   MakeKit --list           a line per kit: its name, tolerance, file format and limit, by tabs
//   MakeKit NAME FILE.wav    the kit named NAME; prints the number of true pulses
#include "KitCorpus.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    const std::vector<CorpusKit> corpus = kitCorpus();
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const CorpusKit &kit : corpus)
            std::printf("%s\t%g\t%s\t%s\n", kit.name.c_str(), kit.tolerance, kit.signal.formatText().c_str(),
                        kit.limit.c_str());
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: MakeKit --list | MakeKit NAME FILE.wav\n");
        return 2;
    }
    for (const CorpusKit &kit : corpus) {
        if (kit.name != argv[1])
            continue;
        const long long pulses = kit.signal.write(argv[2]);
        if (pulses < 0) {
            std::fprintf(stderr, "MakeKit: cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("%lld\n", pulses);
        return 0;
    }
    std::fprintf(stderr, "MakeKit: no kit is named \"%s\"\n", argv[1]);
    return 2;
}
