#pragma once

// The parameters of a remote procedure call: read from the request and handed to the statement.

#include "tools/tds_test_server/Engine.h"
#include "tools/tds_test_server/Wire.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tds_test_server::detail {

struct RpcParam {
    std::string name;
    bool output = false;
    Cell value;
};

// A remote procedure call as the client sent it.
struct RpcCall {
    std::string name; // as sent, for the statement log
    std::vector<RpcParam> params;

    // The k-th parameter's text; empty when it is missing or not text.
    std::string textAt(std::size_t k) const;
    // The k-th parameter's integer; -1 when it is missing or not an integer.
    std::int64_t intAt(std::size_t k) const;
    // The parameters from the first-th on, for the statement; one sent without a name takes its name
    // from the declarations ("@P1 nvarchar(50),@P2 int").
    std::vector<Param> values(std::size_t first, const std::string& declarations) const;
};

RpcParam readParam(Reader& r);
// The name of a procedure that the client called by number.
const char* procedureName(std::uint16_t id);

} // namespace tds_test_server::detail
