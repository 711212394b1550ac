// What the serialiser's fuzz target reads, shared with the seed writer that writes its seeds:
// a leaf (number, text, pairs) and a node around leaves.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "file/Serializer.h"

namespace solvane::fuzz {

struct TLeaf : ISerializable {
    int32_t n = 0;
    std::string s;
    std::vector<std::pair<int32_t, float>> pairs;
    void save(CSerializer& w) const override {
        w.putField(1, n);
        w.putField(2, s);
        w.putField(3, pairs);
    }
    void load(CSerializer& r) override {
        r.getField(1, n);
        r.getField(2, s);
        r.getField(3, pairs);
    }
};

struct TNode : ISerializable {
    TLeaf leaf;
    std::map<std::string, TLeaf> leaves;
    std::vector<std::string> names;
    bool flag = false;
    void save(CSerializer& w) const override {
        w.putObject(0, leaf);
        w.putField(1, leaves);
        w.putField(2, names);
        w.putField(3, flag);
    }
    void load(CSerializer& r) override {
        r.getObject(0, leaf);
        r.getField(1, leaves);
        r.getField(2, names);
        r.getField(3, flag);
    }
};

}  // namespace solvane::fuzz
