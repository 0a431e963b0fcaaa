// The remote procedures a driver calls, one function each: sp_executesql, the prepared statements
// and the server cursors.

#include "tools/tds_test_server/Connection.h"

#include "tools/tds_test_server/TdsText.h"

#include <algorithm>

namespace tds_test_server::detail {

// Reads the request in order: the headers, then the procedure name, then the option flags, then
// the parameters. The name comes either as 0xFFFF followed by a 16-bit number, which procedureName
// turns into a name, or as nameLength UTF-16LE code units. Parameters are read until the payload
// ends. Only after every parameter has parsed is the call dispatched to one handler by its
// lower-cased name, so a parameter that fails to parse runs nothing.
void Connection::rpc(const std::string& payload) {
    Reader r(payload);
    skipAllHeaders(r);
    RpcCall call;
    const std::uint16_t nameLength = r.u16();
    if (nameLength == 0xFFFF)
        call.name = procedureName(r.u16());
    else
        call.name = text::utf16leToUtf8(r.bytes(nameLength * 2u));
    // The flags are read only to step past them; nothing here depends on them.
    r.u16(); // option flags
    try {
        while (!r.atEnd()) {
            const std::uint8_t next = r.peek();
            // These bytes begin another request batched into the same message; stopping here means
            // only the first request is answered.
            if (next == 0x80 || next == 0xFF || next == 0xFE)
                break; // a further request in the same message: not sent by the drivers we serve
            call.params.push_back(readParam(r));
        }
    } catch (const SqlError& e) {
        // A malformed parameter ends the call with a single error and a DONEPROC, before any
        // handler runs.
        sendError(DoneProc, e.message);
        return;
    }
    // ASCII lower-casing makes the match ignore case, so a name such as "SP_Execute" reaches
    // execute like "sp_execute" does.
    const std::string proc = lowerAscii(call.name);
    if (proc == "sp_executesql")
        executeSql(call);
    else if (proc == "sp_prepare")
        prepare(call);
    else if (proc == "sp_prepexec")
        prepExec(call);
    else if (proc == "sp_execute")
        execute(call);
    else if (proc == "sp_unprepare")
        unprepare(call);
    else if (proc == "sp_cursoropen")
        cursorOpen(call);
    else if (proc == "sp_cursorfetch")
        cursorFetch(call);
    else if (proc == "sp_cursoroption")
        cursorOption(call);
    else if (proc == "sp_cursorclose")
        cursorClose(call);
    else
        unknownProcedure(call);
}

// The return status, the handle of a statement just prepared, and the procedure's end.
void Connection::endProcedure(Writer& w, bool failed, std::optional<int> returnedHandle) {
    // The return status is 0 on success and -6 on failure, sent as an unsigned 32-bit value; -6
    // goes out as 0xFFFFFFFA.
    w.u8(ReturnStatus);
    w.u32(failed ? static_cast<std::uint32_t>(-6) : 0);
    // The handle goes out as the first returned value, ordinal 0, which is the output parameter
    // the driver reads it from.
    if (returnedHandle)
        returnInt(w, 0, *returnedHandle);
    // The procedure's final DONE carries DoneError when it failed and no row count; each handler
    // sends its whole answer in this one packet.
    done(w, DoneProc, failed ? DoneError : 0, 0, 0);
    send(TabularResult, w.b);
}

// Runs the statement of sp_executesql or sp_execute; the log names the procedure as the client did.
void Connection::runStatement(const RpcCall& call, const std::string& statement,
                              const std::vector<Param>& bound) {
    // Faults are looked up by the procedure name as the client spelt it together with the
    // statement, and also by the statement alone.
    const auto injected = m_server.injectedFor(call.name + " " + statement, statement);
    Writer w;
    const auto outs = m_server.engine->execute(m_session, statement, bound, injected);
    // Passing true writes the outcomes as they would appear inside a procedure; the result tells
    // whether the return status must be -6.
    const bool failed = outcomes(w, outs, true, commandOf(statement));
    endProcedure(w, failed);
}

// sp_executesql: parameter 0 is the statement, parameter 1 its declarations, and parameters 2
// onward the values, typed and named by those declarations.
void Connection::executeSql(const RpcCall& call) {
    runStatement(call, call.textAt(0), call.values(2, call.textAt(1)));
}

// Prepares without running: the answer carries the result's columns, if any, and the handle.
void Connection::prepare(const RpcCall& call) {
    // sp_prepare: parameter 1 holds the declarations and parameter 2 the statement; parameter 0 is
    // the handle's output slot and is not read.
    const std::string statement = call.textAt(2);
    // A configured fault fails the prepare before the engine sees it, and no handle number is used
    // up.
    if (auto fault = m_server.faultFor(call.name + " " + statement, statement)) {
        sendError(DoneProc, Message{fault->number, 1, 16, fault->message});
        return;
    }
    Writer w;
    try {
        StatementOutcome meta;
        // describe returns columns only for a single SELECT, so any other statement gets no
        // result-set tokens, only the handle.
        meta.columns = m_server.engine->describe(m_session, statement);
        meta.hasResultSet = !meta.columns.empty();
        if (meta.hasResultSet)
            resultSet(w, meta);
    } catch (const SqlError& e) {
        sendError(DoneProc, e.message);
        return;
    }
    // The handle is taken only after describe has succeeded. Handles count up from the session's
    // nextHandle, starting at 1, and are never reused within a session.
    const int handle = m_session.nextHandle++;
    m_session.prepared[handle] = PreparedStatement{statement, call.textAt(1)};
    endProcedure(w, false, handle);
}

// sp_prepexec stores the statement and takes its handle before running it, so the handle is
// returned and stays usable even when the execution fails.
void Connection::prepExec(const RpcCall& call) {
    const std::string statement = call.textAt(2);
    const std::vector<Param> bound = call.values(3, call.textAt(1));
    const auto injected = m_server.injectedFor(call.name + " " + statement, statement);
    Writer w;
    const int handle = m_session.nextHandle++;
    m_session.prepared[handle] = PreparedStatement{statement, call.textAt(1)};
    const auto outs = m_server.engine->execute(m_session, statement, bound, injected);
    const bool failed = outcomes(w, outs, true, commandOf(statement));
    endProcedure(w, failed, handle);
}

// sp_execute: parameter 0 is the handle, and parameters 1 onward are values typed by the
// declarations stored with it. An unknown handle answers error 8179, state 4.
void Connection::execute(const RpcCall& call) {
    const auto it = m_session.prepared.find(static_cast<int>(call.intAt(0)));
    if (it == m_session.prepared.end()) {
        m_server.faultFor("sp_execute");
        sendError(DoneProc, Message{8179, 4, 16,
                                    "Could not find prepared statement with handle " +
                                        std::to_string(call.intAt(0)) + "."});
        return;
    }
    // The stored statement is copied before it runs, so the run never reads through the map entry.
    const PreparedStatement prepared = it->second;
    runStatement(call, prepared.sql, call.values(1, prepared.paramDeclarations));
}

void Connection::unprepare(const RpcCall& call) {
    m_server.faultFor("sp_unprepare");
    // Erasing a handle that does not exist does nothing, and the call still succeeds.
    m_session.prepared.erase(static_cast<int>(call.intAt(0)));
    Writer w;
    endProcedure(w, false);
}

// Options name the cursor or tune it; neither changes what a static snapshot returns.
void Connection::cursorOption(const RpcCall&) {
    m_server.faultFor("sp_cursoroption");
    Writer w;
    endProcedure(w, false);
}

void Connection::cursorClose(const RpcCall& call) {
    m_server.faultFor("sp_cursorclose");
    // As with unprepare, closing an unknown cursor handle is answered with success.
    m_cursors.erase(static_cast<int>(call.intAt(0)));
    Writer w;
    endProcedure(w, false);
}

void Connection::unknownProcedure(const RpcCall& call) {
    m_server.faultFor(call.name);
    // Error 2812 with state 62 is sent, and nothing else of the call runs.
    sendError(DoneProc, Message{2812, 62, 16, "Could not find stored procedure '" + call.name + "'."});
}

// sp_cursoropen: parameter 1 is the statement, parameters 2 and 3 the scroll and concurrency
// options, parameter 5 the declarations, and parameters 6 onward the values. The statement runs at
// once, and its rows are kept as a snapshot.
void Connection::cursorOpen(const RpcCall& call) {
    const std::string statement = call.textAt(1);
    const std::vector<Param> bound = call.values(6, call.textAt(5));
    const auto& params = call.params;
    const auto injected = m_server.injectedFor("sp_cursoropen " + statement, statement);
    const auto outs = m_server.engine->execute(m_session, statement, bound, injected);
    Writer w;
    const StatementOutcome* result = nullptr;
    // When several outcomes carry a result set, the last successful one is kept.
    for (const auto& out : outs)
        if (out.hasResultSet && !out.error)
            result = &out;
    int handle = 0;
    bool failed = false;
    // A cursor is made only when the request produced exactly one outcome and it is a successful
    // result set. The open then sends only the metadata; the rows go out later through
    // sp_cursorfetch.
    if (result && outs.size() == 1) {
        handle = m_nextCursor++;
        Cursor& c = m_cursors[handle];
        c.columns = result->columns;
        c.rows = result->rows;
        c.types = typesOf(*result);
        transactionEvents(w, *result);
        metadata(w, c.columns, c.types);
        done(w, DoneInProc, DoneMore, 0xC1, 0);
    } else {
        // Otherwise the statement's own tokens go to a separate writer, so that the informational
        // 16954 message can be placed ahead of them.
        Writer direct;
        failed = outcomes(direct, outs, true, commandOf(statement));
        if (!failed)
            message(w, Message{16954, 1, 10, "Executing SQL directly; no cursor."});
        w.bytes(direct.b);
    }
    w.u8(ReturnStatus);
    w.u32(failed ? static_cast<std::uint32_t>(-6) : 0);
    // paramInt reads an integer parameter, giving 0 when the parameter is absent or not an
    // integer.
    auto paramInt = [&](std::size_t k) {
        return k < params.size() && params[k].value.kind == Cell::Int ? params[k].value.i : 0;
    };
    returnInt(w, 0, handle);
    // The scroll and concurrency options are echoed masked to their low 12 bits; for example,
    // 0x2001 is returned as 0x001.
    returnInt(w, 1, paramInt(2) & 0xFFF);
    returnInt(w, 2, paramInt(3) & 0xFFF);
    // The row count is the snapshot's size, or -1 when no cursor was opened.
    returnInt(w, 3, handle ? static_cast<std::int64_t>(m_cursors[handle].rows.size()) : -1);
    // Without a cursor the driver takes the statement's row count from the procedure's end.
    std::uint16_t status = failed ? DoneError : 0;
    std::uint64_t count = 0;
    // When no cursor was opened, the last outcome's count goes on the DONEPROC.
    if (!handle && !outs.empty() && outs.back().hasCount) {
        status |= DoneCount;
        count = static_cast<std::uint64_t>(outs.back().count);
    }
    done(w, DoneProc, status, 0, count);
    send(TabularResult, w.b);
}

// sp_cursorfetch: parameter 0 is the handle, 1 the fetch type, 2 the row number, and 3 the number
// of rows. Positions are 1-based into the snapshot, and n is its row count.
void Connection::cursorFetch(const RpcCall& call) {
    const std::int64_t handle = call.intAt(0);
    const std::int64_t fetchType = call.intAt(1);
    const std::int64_t rowNumber = call.intAt(2);
    std::int64_t count = call.intAt(3);
    const auto it = m_cursors.find(static_cast<int>(handle));
    if (it == m_cursors.end()) {
        sendError(
            DoneProc,
            Message{16916, 1, 16, "A cursor with the name '" + std::to_string(handle) + "' does not exist."});
        return;
    }
    Cursor& c = it->second;
    const auto n = static_cast<std::int64_t>(c.rows.size());
    // A count of 0 or less fetches one row.
    if (count < 1)
        count = 1;
    std::int64_t start = 0;
    // Only the low byte of the fetch type selects the case.
    switch (fetchType & 0xFF) {
    case 0x01: // first
        start = 1;
        break;
    case 0x02: // next
        // Next continues after the last rowset. With current 11 and lastCount 10 it starts at 21;
        // after an empty rowset it moves on by one row.
        start = c.current == 0 ? 1 : c.current + std::max<std::int64_t>(c.lastCount, 1);
        break;
    case 0x04: // previous
        // Previous with current 5 and count 10 gives start -5; first clamps to 1 and last to 4, so
        // rows 1 to 4 are returned and current becomes 0.
        start = c.current - count;
        break;
    case 0x08: // last
        // Last with n 25 and count 10 starts at 16, returning rows 16 to 25.
        start = n - count + 1;
        break;
    case 0x10: // absolute
        // A negative absolute row counts back from the end: with n 25, -1 gives row 25.
        start = rowNumber < 0 ? n + rowNumber + 1 : rowNumber;
        break;
    case 0x20: // relative
        start = c.current + rowNumber;
        break;
    case 0x40: // refresh
        start = c.current;
        break;
    default: // information only
        // Any other fetch type returns no rows and leaves the position past the end.
        start = n + 1;
        count = 0;
        break;
    }
    std::int64_t first = std::max<std::int64_t>(start, 1);
    std::int64_t last = std::min<std::int64_t>(start + count - 1, n);
    const std::int64_t returned = last >= first ? last - first + 1 : 0;
    // The position clamps to 0 before the start and to n+1 after the end. A next fetch past the
    // end therefore stays at n+1 and keeps returning nothing.
    c.current = start < 1 ? 0 : std::min(start, n + 1);
    c.lastCount = returned;
    Writer w;
    w.u8(ColMetadata);
    // A column count of 0xFFFF is a COLMETADATA token that carries no columns.
    w.u16(0xFFFF); // no metadata: the client keeps what the open sent
    if (returned > 0)
        rowTokens(w, c.types, c.rows, static_cast<std::size_t>(first - 1),
                  static_cast<std::size_t>(returned));
    // The count sent is the number of rows actually returned, which may be fewer than asked for
    // near either end.
    done(w, DoneInProc, DoneMore | DoneCount, 0xC1, static_cast<std::uint64_t>(returned));
    w.u8(ReturnStatus);
    w.u32(0);
    done(w, DoneProc, 0, 0, 0);
    send(TabularResult, w.b);
}

} // namespace tds_test_server::detail
