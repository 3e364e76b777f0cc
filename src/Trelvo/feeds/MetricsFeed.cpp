/*
 * Passes the logger's feed events into a metrics registry and serves its scrapes; open is the only
 * way to build one, the constructor being private.
 */
#include <Trelvo/feeds/MetricsFeed.h>

namespace trelvo {

MetricsFeed::MetricsFeed(const std::string& station)
    : registry_(station), server_([this] { return registry_.scrape(); })
{}

std::unique_ptr<MetricsFeed> MetricsFeed::open(const std::string& station,
                                               const kesto::KSocketAddress& address,
                                               std::string& error)
{
    std::unique_ptr<MetricsFeed> feed(new MetricsFeed(station));
    if (feed->server_.start(address))
        return feed;
    error = feed->server_.error();
    return nullptr;
}

// The deadline is not used; stopping always reports done.
bool MetricsFeed::ending(std::chrono::steady_clock::time_point /*deadline*/)
{
    server_.stop();
    return true;
}

} // namespace trelvo
