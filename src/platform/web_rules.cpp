// What every web request keeps to, on both systems: where a redirect may lead, and the PowerShell
// that holds the Windows requests to the same rules and to their byte limits.
#include "core/text.hpp"
#include "platform/web.hpp"

namespace kestrel::platform {

namespace {

struct Origin {
    std::string scheme;
    std::string host;
};

// The scheme and host of an absolute address, both in lower case; empty when it has none.
Origin origin_of(std::string_view url) {
    Origin o;
    std::size_t colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return o;
    std::string_view rest = url.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string_view host;
    if (rest.starts_with('[')) {
        std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return o;
        host = rest.substr(0, close + 1);
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    // A trailing dot names the same host.
    if (host.ends_with('.')) host.remove_suffix(1);
    if (host.empty()) return o;
    o.scheme = ascii_lower(url.substr(0, colon));
    o.host = ascii_lower(host);
    return o;
}

}  // namespace

bool redirect_allowed(std::string_view from, std::string_view to) {
    Origin a = origin_of(from), b = origin_of(to);
    if (a.host.empty() || b.host.empty() || a.host != b.host) return false;
    if (b.scheme != "http" && b.scheme != "https") return false;
    return !(a.scheme == "https" && b.scheme != "https");
}

std::string bounded_web_functions() {
    // HttpWebRequest rather than Invoke-WebRequest: the latter keeps a whole answer in memory and
    // follows any redirect. Each hop is checked here, and the body is read in pieces up to its
    // limit and its time.
    return "function Get-BoundedResponse($url, $seconds, $tlsOnly) {\n"
           "  $deadline = [DateTime]::UtcNow.AddSeconds($seconds)\n"
           "  for ($hop = 0; $hop -lt 5; $hop++) {\n"
           "    $req = [Net.HttpWebRequest]::Create($url)\n"
           "    $req.AllowAutoRedirect = $false\n"
           "    $req.Timeout = $seconds * 1000\n"
           "    $req.ReadWriteTimeout = $seconds * 1000\n"
           "    $req.UserAgent = 'KestrelClient'\n"
           "    try { $res = $req.GetResponse() } catch [Net.WebException] {\n"
           "      $res = $_.Exception.Response; if (-not $res) { throw }\n"
           "    }\n"
           "    $code = [int]$res.StatusCode\n"
           "    $location = $res.Headers['Location']\n"
           "    if ($code -lt 300 -or $code -gt 399 -or -not $location) { return @{ Response = $res; Deadline = $deadline } }\n"
           "    $res.Close()\n"
           "    $from = [Uri]$url\n"
           "    $next = New-Object Uri -ArgumentList $from, $location\n"
           "    $https = $next.Scheme -eq 'https'\n"
           "    if ($next.Host -ne $from.Host -or -not ($https -or $next.Scheme -eq 'http') -or "
           "(($from.Scheme -eq 'https' -or $tlsOnly) -and -not $https)) {\n"
           "      throw \"a redirect to $next was refused\"\n"
           "    }\n"
           "    $url = $next.AbsoluteUri\n"
           "  }\n"
           "  throw 'too many redirects'\n"
           "}\n"
           "function Copy-BoundedBody($got, $out, $limit) {\n"
           "  $res = $got.Response\n"
           "  try {\n"
           "    if ($res.ContentLength -gt $limit) { throw \"the answer is larger than $limit bytes\" }\n"
           "    $in = $res.GetResponseStream()\n"
           "    $buf = New-Object byte[] 65536\n"
           "    $total = 0\n"
           "    while (($n = $in.Read($buf, 0, $buf.Length)) -gt 0) {\n"
           "      $total += $n\n"
           "      if ($total -gt $limit) { throw \"the answer is larger than $limit bytes\" }\n"
           "      if ([DateTime]::UtcNow -gt $got.Deadline) { throw 'the answer took too long' }\n"
           "      $out.Write($buf, 0, $n)\n"
           "    }\n"
           "  } finally { $res.Close() }\n"
           "}\n"
           "function Get-BoundedAnswer($url, $seconds, $limit) {\n"
           "  try {\n"
           "    $got = Get-BoundedResponse $url $seconds $false\n"
           "    $code = [int]$got.Response.StatusCode\n"
           "    $mem = New-Object IO.MemoryStream\n"
           "    Copy-BoundedBody $got $mem $limit\n"
           "    return @{ Status = $code; Bytes = $mem.ToArray() }\n"
           "  } catch { return $null }\n"
           "}\n"
           "function Save-BoundedAnswer($url, $seconds, $limit, $path) {\n"
           "  $got = Get-BoundedResponse $url $seconds $true\n"
           "  $code = [int]$got.Response.StatusCode\n"
           "  if ($code -ge 400) { $got.Response.Close(); throw \"HTTP $code\" }\n"
           "  $file = [IO.File]::Create($path)\n"
           "  try { Copy-BoundedBody $got $file $limit } finally { $file.Close() }\n"
           "}\n";
}

}  // namespace kestrel::platform
