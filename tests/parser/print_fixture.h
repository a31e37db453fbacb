// Test helpers of the SQL printer's tests: a parse owned by the test, its
// statements printed back to SQL text, and the exact tree dump of a parse.
#pragma once
#include <string>

#include "dataio/sql_print.h"
#include "parser/parser.h"
#include "support/list.h"
#include "support/memory.h"
#include "tree_dump.h"

// One parse of one text, freed with the object.
class Parsed {
public:
    explicit Parsed(const std::string &text) {
        memory_ = qv_mem_alloc_handle(nullptr);
        handle_ = sql92_alloc_handle(memory_);
        std::string writable = text;
        rc_ = sql92_parse(handle_, writable.data(), 0, nullptr);
    }
    ~Parsed() {
        sql92_free_handle(handle_);
        qv_mem_release_handle(memory_);
    }
    Parsed(const Parsed &) = delete;
    Parsed &operator=(const Parsed &) = delete;

    bool ok() const { return rc_ == 0; }
    std::string error() const { return std::to_string(rc_) + ": " + sql92_geterror(handle_); }
    ParseHandle *handle() const { return handle_; }
    // The first statement.
    const ParseNode *first() const { return static_cast<const ParseNode *>(ListData(ListFirst(handle_->root->items))); }
    // Every statement as the exact dump, joined by "; ".
    std::string exact() const {
        std::string out;
        for (ListNode *n = ListFirst(handle_->root->items); n; n = ListNext(n))
            out += (out.empty() ? "" : "; ") + dump_node_exact(ListData(n));
        return out;
    }

private:
    MemHandle *memory_ = nullptr;
    ParseHandle *handle_ = nullptr;
    int rc_ = -1;
};

// The collector of the tests: appends every piece, counting them.
struct Collected {
    std::string text;
    int pieces = 0;
    size_t longest = 0;
};

inline int collect(const char *piece, void *state) {
    auto *c = static_cast<Collected *>(state);
    c->text += piece;
    c->pieces++;
    c->longest = std::max(c->longest, std::string(piece).size());
    return 0;
}

// The printed text of a whole parse; `rc` receives the printer's answer.
inline std::string print_parse(const Parsed &parsed, int *rc = nullptr) {
    Collected out;
    int answer = sql92_print_parse_tree(parsed.handle()->root, collect, &out);
    if (rc) *rc = answer;
    return out.text;
}
