/*
 * Builds a small template package in memory from four JSON literals: the table schema, the
 * metadata rows, the seed rows and a manifest. The parts refer to one another by name, so renaming
 * the people table or one of its columns means changing it in each part that mentions it.
 * Malformed JSON throws from the parse instead of giving a partly filled package.
 */
#pragma once

// A template package for install tests.
#include "application/templates/template_install_service.h"

#include <nlohmann/json.hpp>

// A small package that passes both checks: the metadata tables the check
// reads, app_meta, one entity table and seed rows for it.
inline TemplateInstallService::Package installPackage() {
    using Json = nlohmann::ordered_json;
    // The field total is listed in meta_field but has no column in people; its meta_formula row
    // carries an ATTACH statement as the sql. The second seed row gives just id and name, so code,
    // score and active are absent there, while the manifest names three of the six columns.
    TemplateInstallService::Package package;
    package.schema = Json::parse(R"({"tables":[
        {"name":"app_meta","columns":[{"name":"key","type":"text","pk":true},{"name":"value","type":"text","nullable":true}]},
        {"name":"meta_entity","columns":[{"name":"entity_key","type":"text","pk":true},{"name":"table_name","type":"text"}]},
        {"name":"meta_field","columns":[{"name":"id","type":"integer","pk":true},{"name":"entity_key","type":"text"},
                                        {"name":"name","type":"text"}]},
        {"name":"meta_formula","columns":[{"name":"id","type":"integer","pk":true},{"name":"entity_key","type":"text"},
                                          {"name":"field_name","type":"text"},{"name":"sql","type":"text"}]},
        {"name":"people","columns":[
            {"name":"id","type":"integer","pk":true,"nullable":false,"unique":true},
            {"name":"name","type":"text","nullable":false,"default":"'x'"},
            {"name":"code","type":"TEXT","unique":true,"nullable":true},
            {"name":"score","type":"numeric"},
            {"name":"active","type":"boolean"},
            {"name":"photo","type":"blob"}]}]})");
    package.meta = Json::parse(R"({
        "meta_entity":[{"entity_key":"people","table_name":"people"}],
        "meta_field":[{"id":1,"entity_key":"people","name":"name"},{"id":2,"entity_key":"people","name":"total"}],
        "meta_formula":[{"id":1,"entity_key":"people","field_name":"total",
                         "sql":"ATTACH DATABASE '/tmp/elsewhere.db' AS other"}],
        "app_meta":[{"key":"skip_registry_seed","value":"1"},{"key":"cloud_db_name","value":"shop"},
                    {"key":"db_title","value":"Old title"}]})");
    package.seed = Json::parse(R"({"people":[{"id":1,"name":"Ann","code":"A","score":1.5,"active":true},{"id":2,"name":"Bob"}]})");
    package.manifest = Json::parse(R"({"tables":[{"name":"people","columns":["id","name","code"]}]})");
    // Returned by value, so a test can alter its package without changing another's.
    return package;
}

