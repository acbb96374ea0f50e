#include "api/curl_transport.hpp"

#include <curl/curl.h>

#include <memory>
#include <vector>

#include "host/administrator_file.hpp"

namespace vanectl {

namespace c = constants;

namespace {

// Redirects are followed this far, and only to HTTPS.
constexpr long kMaxRedirects = 10;
constexpr std::string_view kRedirectProtocols = "https";
constexpr std::string_view kBearerPrefix = "Bearer ";

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct ShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

// libcurl, and OpenSSL with it, are set up by the first request only:
// commands that send none never pay for them.
Status InitialiseCurlOnce() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) return Fail(curl_easy_strerror(rc));
  return {};
}

Result<HeaderList> ListOf(const std::vector<std::string>& lines) {
  HeaderList list;
  for (const std::string& line : lines) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return Fail("out of memory");
    (void)list.release();
    list.reset(grown);
  }
  return list;
}

// Where the answer body goes as it arrives, and how much of it came.
struct BodyReceiver {
  std::string* body;
  BodySink* sink;
  std::size_t limit;
  std::size_t received = 0;
  bool tooLarge = false;
};

// No real answer comes near the cap; one that passes it (a body that never
// ends, say) is cut off rather than held in memory.
std::size_t ReceiveBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto& receiver = *static_cast<BodyReceiver*>(context);
  const std::size_t length = size * count;
  if (length > receiver.limit - receiver.received) {
    receiver.tooLarge = true;
    return 0;  // curl ends the exchange with a write error
  }
  receiver.received += length;
  if (receiver.sink != nullptr) {
    receiver.sink->Append(std::string_view(data, length));
  } else {
    receiver.body->append(data, length);
  }
  return length;
}

// Sets options until the first one fails, so that a refused option can
// never leave a weaker request behind unnoticed.
class EasyOptions {
 public:
  explicit EasyOptions(CURL* handle) : handle_(handle) {}
  template <class Value>
  EasyOptions& Set(CURLoption option, Value value) {
    if (rc_ == CURLE_OK) rc_ = curl_easy_setopt(handle_, option, value);
    return *this;
  }
  CURLcode Code() const { return rc_; }

 private:
  CURL* handle_;
  CURLcode rc_ = CURLE_OK;
};

// The roots the server's certificate must chain to. The service's CA stands
// alone: libcurl would trust a default bundle or hashed directory left
// beside it as much.
void SetRoots(EasyOptions& options, const CurlSettings& settings, curl_blob* alternateCa) {
  constexpr const char* kNone = nullptr;
  if (alternateCa != nullptr) {
    options.Set(CURLOPT_CAINFO, kNone).Set(CURLOPT_CAPATH, kNone).Set(CURLOPT_CAINFO_BLOB, alternateCa);
    return;
  }
  const bool systemRoots = settings.caFile.empty();
  options.Set(CURLOPT_CAINFO, systemRoots ? kNone : settings.caFile.c_str())
      .Set(CURLOPT_CAPATH, systemRoots ? settings.caPath.c_str() : kNone);
}

// A certificate that does not chain to the roots the request trusts, or
// roots that cannot be read: either way the server is not the one asked for.
bool IsUntrustedPeer(CURLcode rc) { return rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE; }

struct OptionsCleared {
  CURL* handle;
  ~OptionsCleared() { curl_easy_reset(handle); }
};

bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

// The request handle serves every exchange: its connection cache holds the
// connections kept open, and the share the TLS sessions, so that a
// connection opened again resumes one. libcurl reuses a connection, and
// resumes a session, only for the host name, port, connect-to target and TLS
// settings (trust included) that made it.
struct CurlTransport::Cache {
  ShareHandle share{curl_share_init()};
  EasyHandle handle;  // after the share: it leaves the share before the share goes
};

CurlTransport::CurlTransport(std::string_view userAgent, CurlSettings settings)
    : settings_(std::move(settings)),
      userAgentHeader_("User-Agent: " + std::string(c::kUserAgentPrefix) + std::string(userAgent)) {}

CurlTransport::~CurlTransport() = default;

Result<HttpResponse> CurlTransport::Exchange(const HttpRequest& request, std::string_view token) {
  // A line break would let the token add header lines of its own.
  if (HoldsLineBreak(token)) return Fail("invalid bearer token: it holds a line break");
  if (auto ready = InitialiseCurlOnce(); !ready) return std::unexpected(ready.error());
  // Dropping the request handle closes every connection it kept.
  if (request.freshConnection && cache_) cache_->handle.reset();
  if (auto cache = OpenCache(); !cache) return std::unexpected(cache.error());
  auto response = Perform(request, token);
  // A TLS 1.2 handshake stores its session before libcurl checks the
  // certificate's host name, and a connection may have failed half-way
  // through an answer: after any failure, no later exchange resumes what
  // this one's handshake made or reuses its connection.
  if (!response) cache_.reset();
  return response;
}

Status CurlTransport::OpenCache() {
  if (!cache_) {
    auto cache = std::make_unique<Cache>();
    if (!cache->share) return Fail("curl: cannot create a TLS session cache");
    if (CURLSHcode rc = curl_share_setopt(cache->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        rc != CURLSHE_OK) {
      return Fail(std::string("curl: ") + curl_share_strerror(rc));
    }
    cache_ = std::move(cache);
  }
  if (!cache_->handle) {
    cache_->handle.reset(curl_easy_init());
    if (!cache_->handle) return Fail("curl: cannot create a request handle");
  }
  return {};
}

Status CurlTransport::LoadAlternateCa() {
  if (!alternateCa_.empty()) return {};
  auto pem = ReadAdministratorFile(settings_.alternateCaFile, c::kMaxCaFileBytes);
  if (!pem) return Fail("alternate API CA " + pem.error().Text(), ErrorKind::UntrustedPeer);
  alternateCa_ = std::move(*pem);
  return {};
}

Result<HttpResponse> CurlTransport::Perform(const HttpRequest& request, std::string_view token) {
  // "Accept:" and "Expect:" with no value keep curl from adding its own.
  std::vector<std::string> lines{"Content-Type: " + request.contentType, userAgentHeader_, "Accept:", "Expect:"};
  lines.insert(lines.end(), request.extraHeaders.begin(), request.extraHeaders.end());
  if (!token.empty()) lines.push_back("Authorization: " + std::string(kBearerPrefix) + std::string(token));
  auto headers = ListOf(lines);
  if (!headers) return std::unexpected(headers.error());
  auto connectTo = ListOf(settings_.connectTo);
  if (!connectTo) return std::unexpected(connectTo.error());
  const bool alternateRoots = request.trust == HttpRequest::Trust::AlternateApiCa;
  if (alternateRoots) {
    if (auto loaded = LoadAlternateCa(); !loaded) return std::unexpected(loaded.error());
  }

  CURL* handle = cache_->handle.get();
  HttpResponse response;
  const std::size_t limit = request.bodySink != nullptr ? settings_.maxAnswerBytes : settings_.maxHeldAnswerBytes;
  BodyReceiver receiver{.body = &response.body, .sink = request.bodySink, .limit = limit};
  char errorText[CURL_ERROR_SIZE] = "";
  const bool post = request.method == HttpRequest::Method::Post;
  curl_blob alternateCa{.data = alternateCa_.data(), .len = alternateCa_.size(), .flags = CURL_BLOB_COPY};
  const std::string protocols(kRedirectProtocols);  // libcurl reads a C string
  // The options point into this exchange's memory: cleared when it ends, so
  // none is left to the next exchange or to the handle's clean-up. The
  // connections and the share stay.
  const OptionsCleared cleared{handle};
  EasyOptions options(handle);
  options.Set(CURLOPT_ERRORBUFFER, errorText)
      .Set(CURLOPT_NOSIGNAL, 1L)
      .Set(CURLOPT_URL, request.url.c_str())
      .Set(CURLOPT_PROTOCOLS_STR, protocols.c_str())
      .Set(CURLOPT_REDIR_PROTOCOLS_STR, protocols.c_str())
      .Set(CURLOPT_FOLLOWLOCATION, 1L)
      .Set(CURLOPT_MAXREDIRS, kMaxRedirects)
      .Set(CURLOPT_UNRESTRICTED_AUTH, 0L)
      .Set(CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4))
      .Set(CURLOPT_PROXY, "")
      .Set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()))
      .Set(CURLOPT_SSL_VERIFYPEER, 1L)
      .Set(CURLOPT_SSL_VERIFYHOST, 2L)
      .Set(CURLOPT_CONNECT_TO, connectTo->get())
      .Set(CURLOPT_SHARE, cache_->share.get())
      .Set(CURLOPT_HTTPHEADER, headers->get())
      .Set(CURLOPT_WRITEFUNCTION, ReceiveBody)
      .Set(CURLOPT_WRITEDATA, static_cast<void*>(&receiver));
  SetRoots(options, settings_, alternateRoots ? &alternateCa : nullptr);
  if (post) {
    options.Set(CURLOPT_POST, 1L)
        .Set(CURLOPT_POSTFIELDS, request.body.data())
        .Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    options.Set(CURLOPT_HTTPGET, 1L);
  }
  if (options.Code() != CURLE_OK) return Fail(std::string("curl: ") + curl_easy_strerror(options.Code()));
  if (request.bodySink != nullptr) request.bodySink->Restart();

  // A body cut short by the time-out or a broken connection fails here too
  // (CURLE_PARTIAL_FILE, CURLE_OPERATION_TIMEDOUT): half an answer is no answer.
  if (CURLcode rc = curl_easy_perform(handle); rc != CURLE_OK) {
    if (receiver.tooLarge) {
      return Fail("answer from " + request.url + " larger than " + std::to_string(receiver.limit) + " bytes");
    }
    return Fail(errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(rc)),
                IsUntrustedPeer(rc) ? ErrorKind::UntrustedPeer : ErrorKind::TextHidden);
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace vanectl
