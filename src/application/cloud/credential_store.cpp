/*
 * Builds credential store errors, pairing a translated text for the user with the store's own
 * detail. Only the general failure shows that detail in its text.
 */
#include "application/cloud/credential_store.h"

CredentialStoreError CredentialStoreError::of(Kind kind, QString detail) {
    switch (kind) {
    case Kind::unavailable: return CredentialStoreError(unavailableText(), kind, std::move(detail));
    case Kind::refused: return CredentialStoreError(refusedText(), kind, std::move(detail));
    case Kind::failed: break;
    }
    // The detail is copied, not moved, because the message uses it too and the order in which
    // arguments are evaluated is not fixed.
    return CredentialStoreError(tr("The credential store failed: %1").arg(detail), kind, detail);
}

QString CredentialStoreError::unavailableText() {
    return tr("No credential store (keyring) is available: no keyring service is running, or it is locked. Start "
              "one, such as GNOME Keyring (gnome-keyring-daemon) or KWallet, unlock it and open Settings again. "
              "The API key and password are never kept in the clear.");
}

QString CredentialStoreError::refusedText() {
    return tr("The credential store (keyring) refused access. Allow Brelloquin to use the keyring, then open "
              "Settings again.");
}
