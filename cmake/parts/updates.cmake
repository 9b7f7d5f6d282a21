# The updater's build settings: the host of the update site (the feed is
# https://<host>/updates/latest.json) and the public key releases are checked against (the
# base64 text of a minisign public-key file). The defaults are a host that never resolves and
# the tests' key (tests/maint/keys/release.pub); a release build sets both.
set(VELMOTH_UPDATE_HOST "updates.larkspan.invalid" CACHE STRING "Host of the update feed")
set(VELMOTH_UPDATE_PUBLIC_KEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjhFNTU2NzM0MDYwQjgwNApSV1FFdUdCQWMxYmwrRVdsSzVZWFZ2ZDNFSC9ZaXZmRlRhdE5DckQxeWxPeG53Q1F6WlNmbU03Qwo=" CACHE STRING "Base64 of the minisign public-key file updates are signed with")
target_compile_definitions(velmoth_maint PRIVATE VELMOTH_UPDATE_HOST="${VELMOTH_UPDATE_HOST}"
                                                 VELMOTH_UPDATE_PUBLIC_KEY="${VELMOTH_UPDATE_PUBLIC_KEY}")
# The maker's support address, in the problem report's e-mail link.
set(VELMOTH_SUPPORT_ADDRESS "support@larkspan.invalid" CACHE STRING "Support address of problem reports")
target_compile_definitions(velmoth_maint PRIVATE VELMOTH_SUPPORT_ADDRESS="${VELMOTH_SUPPORT_ADDRESS}")
