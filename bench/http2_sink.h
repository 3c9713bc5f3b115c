#pragma once

#include "bench/sink_counters.h"
#include "bench/sink_stream.h"

namespace bench {

// Serves HTTP/2 on one TLS connection whose ALPN chose "h2": stream and connection windows of
// 1 GiB, so that flow control never holds a sender back; every request body is read and dropped,
// and each request is answered 200 with the body "{}" once its END_STREAM arrives.
void sinkHttp2(SinkStream& stream, SinkCounters& counters);

}  // namespace bench
