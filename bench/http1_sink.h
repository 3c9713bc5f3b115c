#pragma once

#include "bench/sink_counters.h"
#include "bench/sink_stream.h"

namespace bench {

// Serves HTTP/1.1 on one TLS connection: for every request it answers an "Expect: 100-continue"
// with "100 Continue" at once, reads the body that Content-Length announces to its end and drops
// it, then answers 200 with the body "{}". A chunked request or a malformed head ends the
// connection.
void sinkHttp1(SinkStream& stream, SinkCounters& counters);

}  // namespace bench
