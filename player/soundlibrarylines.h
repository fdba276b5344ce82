#pragma once

// What the sound server's client library prints itself, kept from stderr's
// noise.
namespace soundlibrary {

// The client library complains on stderr at each connection when it can
// neither read nor create its cookie file (a full disk, a read-only home):
// several lines per file opened, twice (the check, then the engine). From
// this call on, each such line reaches stderr once per run; everything else
// written to stderr passes as it is. Call on the GUI thread, before the
// engine starts; later calls do nothing.
void sayCookieTroubleOnce();

} // namespace soundlibrary
