// A process whose first PDF renders and text readings all start at once, on many threads: the
// PDF library builds some of its shared state on the first use, which must not be raced. Exits
// 0 when every rendering and reading gave its result, 1 otherwise (a race crashes it instead).
#include "core/drawing/pdf_loader.h"
#include "core/drawing/vector_pdf_extractor.h"
#include "support/fixtures.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

int main() {
    const QString pdf = testsupport::fixture(QStringLiteral("sample_drawing.pdf"));
    constexpr int FILS = 16;
    std::atomic<int> prets{0}, reussis{0};
    std::vector<std::thread> fils;
    fils.reserve(FILS);
    for (int i = 0; i < FILS; ++i)
        fils.emplace_back([&, i] {
            ++prets;
            while (prets.load() < FILS) std::this_thread::yield();
            try {
                // Renders and text readings mixed, as a run renders bands while it reads the text.
                const bool ok = i % 4 == 3
                                    ? !core::vector_pdf_extractor::mots_page(pdf, 0).empty()
                                    : !core::pdf_loader::RenduParFenetres(pdf, 0, 20.0).fenetre({0, 0, 8, 8}).empty();
                if (ok) ++reussis;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
        });
    for (std::thread& t : fils) t.join();
    return reussis.load() == FILS ? 0 : 1;
}
