#include "bench_support.h"

#include "presentation/utils/display_format.h"

#include <QLocale>
#include <QVariant>

#include <random>
#include <vector>

namespace {

constexpr int kCalls = 1'000'000;

// Amounts as a grid column holds them: two decimals, up to ten million,
// some negative, a few whole.
std::vector<double> amounts() {
    std::mt19937_64 random(20261214);
    std::uniform_int_distribution<qint64> cents(-100'000'000, 1'000'000'000);
    std::vector<double> values;
    values.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) values.push_back(double(cents(random)) / 100);
    return values;
}

// formatDisplayValue of one million stored doubles beside QLocale::toString
// of the same doubles in a locale built once. Arg 0: the format ("money",
// "int_sep", "pass"); arg 1: the locale ("en", "ru").
void BM_FormatDisplayValue(benchmark::State& state) {
    static const char* const formats[] = {"money", "int_sep", "pass"};
    static const char* const locales[] = {"en", "ru"};
    const QString format = QString::fromLatin1(formats[state.range(0)]);
    const QString tag = QString::fromLatin1(locales[state.range(1)]);
    state.SetLabel(QStringLiteral("%1 %2").arg(format, tag).toStdString());

    const std::vector<double> values = amounts();
    std::vector<QVariant> stored(values.begin(), values.end());
    const QLocale locale(tag);

    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                qsizetype length = 0;
                for (const QVariant& value : stored) length += formatDisplayValue(format, value, tag).size();
                benchmark::DoNotOptimize(length);
            },
            [&] {
                qsizetype length = 0;
                for (const double value : values) length += locale.toString(value).size();
                benchmark::DoNotOptimize(length);
            });
    }
    timer.report(bench::kNoTarget);
}

}  // namespace

BENCHMARK(BM_FormatDisplayValue)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);
