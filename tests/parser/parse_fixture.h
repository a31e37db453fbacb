// Test helpers of the parser's tests: parse a text into a fresh handle and
// answer its tree as an S-expression, or its result code and error text.
#pragma once
#include <string>

#include "parser/parser.h"
#include "support/memory.h"
#include "support/list.h"
#include "tree_dump.h"

// "tree" for a parse that succeeded (statements joined by "; "), otherwise
// "error <result>: <error text>".
inline std::string parse_to_text(const std::string &text) {
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    ParseHandle *handle = sql92_alloc_handle(memory);
    std::string writable = text;
    int rc = sql92_parse(handle, writable.data(), writable.size(), 0, nullptr);
    std::string out;
    if (rc == 0) {
        for (ListNode *n = ListFirst(handle->root->items); n; n = ListNext(n))
            out += (out.empty() ? "" : "; ") + dump_node(ListData(n));
    } else {
        out = "error " + std::to_string(rc) + ": " + sql92_geterror(handle);
    }
    sql92_free_handle(handle);
    qv_mem_release_handle(memory);
    return out;
}

// The WHERE condition of "SELECT * FROM t WHERE <condition>".
inline std::string where_of(const std::string &condition) {
    std::string tree = parse_to_text("SELECT * FROM t WHERE " + condition);
    const std::string head = "(select * from=(T) where=";
    if (tree.compare(0, head.size(), head) != 0) return tree;
    return tree.substr(head.size(), tree.size() - head.size() - 1);
}

// The single select item of "SELECT <expression> FROM t".
inline std::string item_of(const std::string &expression) {
    std::string tree = parse_to_text("SELECT " + expression + " FROM t");
    const std::string head = "(select (";
    const std::string tail = ") from=(T))";
    if (tree.compare(0, head.size(), head) != 0 || tree.size() < head.size() + tail.size() ||
        tree.compare(tree.size() - tail.size(), tail.size(), tail) != 0)
        return tree;
    return tree.substr(head.size(), tree.size() - head.size() - tail.size());
}
