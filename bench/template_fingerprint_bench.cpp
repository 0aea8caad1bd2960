// The meta fingerprint of a template of about 10 MB of metadata beside
// nlohmann's own dump of the same object: both walk every value and write
// its JSON text once; ours also sorts rows and members and hashes. Reports
// the time of each, their ratio and the resident set's growth while ours
// runs.

#include "application/templates/template_schema_tools.h"
#include "bench_support.h"
#include "rss_watch.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using Json = nlohmann::ordered_json;

// About `megabytes` MB of JSON text spread over the metadata tables a
// template carries, rows with a dozen members each, in the order a snapshot
// reads them (ascending id), with texts, numbers, nulls and nested JSON
// texts.
Json templateBenchMeta(int megabytes) {
    Json meta = Json::object();
    const char* tables[] = {"meta_field", "meta_entity", "meta_formula", "view_preset", "meta_form_layout_item"};
    std::size_t written = 0;
    const std::size_t limit = static_cast<std::size_t>(megabytes) * 1000 * 1000;
    for (int id = 1; written < limit; ++id) {
        Json row = Json::object();
        row["id"] = id;
        row["entity_id"] = id % 97;
        row["name"] = "field_" + std::to_string(id);
        row["label"] = "Поле номер " + std::to_string(id);
        row["type"] = id % 3 == 0 ? "text" : "integer";
        row["sort_order"] = id * 10;
        row["width"] = 120.5 + id % 7;
        row["required"] = id % 2;
        row["default_value"] = nullptr;
        row["options_json"] = R"({"choices":["a","b","c"],"multi":false,"colors":{"a":"#ff0000"}})";
        row["formula"] = "SELECT COUNT(*) FROM items WHERE owner_id = :id AND state <> 'closed'";
        row["uid"] = "u-" + std::to_string(id * 7919);
        written += row.dump().size();
        meta[tables[id % 5]].push_back(std::move(row));
    }
    return meta;
}

void BM_TemplateMetaFingerprint(benchmark::State& state) {
    const Json meta = templateBenchMeta(static_cast<int>(state.range(0)));
    double rssMiB = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                bench::RssWatch watch;
                benchmark::DoNotOptimize(TemplateSchemaTools::metaFingerprint(meta));
                rssMiB = std::max(rssMiB, watch.stop());
            },
            [&] {
                const std::string text = meta.dump();
                benchmark::DoNotOptimize(text.data());
            });
    }
    timer.report(bench::kNoTarget);
    state.counters["rss_growth_mib"] = rssMiB;
    state.counters["json_mb"] = static_cast<double>(meta.dump().size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_TemplateMetaFingerprint)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);
