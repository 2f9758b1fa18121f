// Figures for laying out and filling the vertices of a full chat window (60 wrapped lines) per frame.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "GBFontLayout.h"

int main() {
    int widths[256];
    // Character widths cycle through 6 to 12 by character code.
    for (int i = 0; i < 256; ++i) widths[i] = 6 + i % 7;  // a proportional font of 16-texel cells
    const G::LayoutParams params{{16, false, widths}, 0.5f, 16.0f, 700.0f};

    std::vector<std::string> lines;
    std::vector<std::vector<G::TextColorRun>> runs;
    for (int i = 0; i < 60; ++i) {
        std::string line;
        while (line.size() < 160) line += "word" + std::to_string(i * 7 + int(line.size())) + " ";
        lines.push_back(line);
        // Every line has two colour runs, switching at offset 10.
        runs.push_back({{0, 0xFFDC9696u}, {10, 0xFFDDDDDDu}});
    }
    // Room for 1,200 vertices, six per character for 200 characters; the size is passed along as
    // the limit.
    std::vector<G::TextVertex> vertices(6 * 200);

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    const int frames = 2000;
    uint64_t written = 0;
    float extentSum = 0;
    QueryPerformanceCounter(&start);
    for (int f = 0; f < frames; ++f) {
        for (size_t i = 0; i < lines.size(); ++i) {
            float width = 0, height = 0;
            G::MeasureLayout(lines[i], params, &width, &height);
            // The heights are summed and printed so that the measuring calls' results are used.
            extentSum += height;
            written += G::FillTextVertices(lines[i], runs[i], params, 40, 300, vertices.data(),
                                           static_cast<uint32_t>(vertices.size()));
        }
    }
    QueryPerformanceCounter(&end);
    const double seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    printf("chat window of 60 lines of 160 characters, measured and filled: %.1f us per frame\n",
           seconds * 1e6 / frames);
    // Vertices written over all frames, divided by 2,000 for one frame.
    printf("vertices per frame: %llu (extent check %.0f)\n", (unsigned long long)(written / frames),
           extentSum / frames);
    return 0;
}
