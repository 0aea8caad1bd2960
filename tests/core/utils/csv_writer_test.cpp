/*
 * Compares the writer's buffer with the exact bytes expected. In the tables a field is quoted when
 * it holds a comma, a quote, CR or LF, and is left bare otherwise. A line end stands between
 * records and not after the last one.
 */
#include "core/utils/csv_writer.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// beginRecord is called even for a record with no fields, so {a}, {}, {b} gives an empty line in
// the middle.
std::string write(const std::vector<std::vector<std::string>>& records) {
    CsvWriter writer;
    for (const auto& record : records) {
        writer.beginRecord();
        for (const std::string& field : record) writer.addField(field);
    }
    return writer.buffer();
}

}  // namespace

TEST(CsvWriterTest, QuotesOnlyFieldsThatNeedItAndSeparatesRecordsWithCrLf) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> records;
        std::string expected;
    };
    const Case cases[] = {
        {"plain fields", {{"a", "b", "c"}}, "a,b,c"},
        {"comma", {{"x,y", "z"}}, "\"x,y\",z"},
        {"quote doubled", {{"say \"hi\""}}, "\"say \"\"hi\"\"\""},
        {"only quotes", {{"\"\""}}, "\"\"\"\"\"\""},
        {"CR", {{"a\rb"}}, "\"a\rb\""},
        {"LF", {{"a\nb"}}, "\"a\nb\""},
        {"CR LF inside", {{"a\r\nb", "c"}}, "\"a\r\nb\",c"},
        {"outer blanks kept bare", {{"  pad  ", "\tx"}}, "  pad  ,\tx"},
        {"empty field", {{"", "", ""}}, ",,"},
        {"semicolon and apostrophe bare", {{"a;b", "it's"}}, "a;b,it's"},
        {"UTF-8 bare", {{"привет", "日本"}}, "привет,日本"},
        {"formula-like text as is", {{"=1+2", "+1", "-1", "@x"}}, "=1+2,+1,-1,@x"},
        {"records", {{"h1", "h2"}, {"1", "2"}, {"3", "4"}}, "h1,h2\r\n1,2\r\n3,4"},
        {"header without rows has no line end", {{"id", "name"}}, "id,name"},
        {"empty record between", {{"a"}, {}, {"b"}}, "a\r\n\r\nb"},
    };
    for (const Case& c : cases) EXPECT_EQ(write(c.records), c.expected) << c.name;
}

TEST(CsvWriterTest, TextFieldsAreUtf8AndPlainFieldsAreNotInspected) {
    CsvWriter writer;
    writer.beginRecord();
    writer.addField(QStringLiteral("Ёж, \"ёлка\""));
    writer.addPlainField("null");
    // A null QString counts as an empty field, which leaves the comma at the end of the expected
    // text.
    writer.addField(QString());
    EXPECT_EQ(writer.buffer(), std::string("\"Ёж, \"\"ёлка\"\"\",null,"));
}

TEST(CsvWriterTest, DrainingTheBufferKeepsTheRecordPosition) {
    CsvWriter writer;
    writer.beginRecord();
    writer.addField("a");
    std::string drained = writer.buffer();
    // The record is still open while its text is taken away, so b must get its comma though the
    // buffer is empty again, and the second record its CR LF.
    writer.clearBuffer();
    writer.addField("b");
    writer.beginRecord();
    drained += writer.buffer();
    writer.clearBuffer();
    writer.addField("c,d");
    drained += writer.buffer();
    EXPECT_EQ(drained, "a,b\r\n\"c,d\"");
}
