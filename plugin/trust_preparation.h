#pragma once

namespace cert {

// Makes the trust store and readies the crypto library on a thread of its own, at most once per
// load of this module: their first-use cost is about that of the rest of a small file's load,
// and made ahead (when the host takes the factory) the first preview does not wait for all of
// it. Without the thread a load makes them itself.
void prepareTrustInBackground();

}  // namespace cert
