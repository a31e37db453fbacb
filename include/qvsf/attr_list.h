// The connection-string list record: the ordered key/value pairs a
// connection or a driver link keeps. The routines that parse, edit and read
// it are the support layer's (support/connstr.h).
#pragma once

struct List;
struct MemHandle;

struct AttrPair {
    char *key;
    char *value;
};

struct AttrList {
    List *pairs;       // AttrPair *, in the order first seen
    MemHandle *memory; // where the pairs live (the last handle given)
};
