/* The Secret Service (org.freedesktop.secrets) through libsecret, behind a
 * plain C interface so that no GLib header reaches a Qt translation unit.
 * Items are told apart by two attributes, kind and name. Every call is
 * synchronous (it blocks until the service answers, or until the user has
 * answered an unlock prompt) and may be made on any thread. All strings are
 * UTF-8. */
#ifndef KORVAN_APP_PLATFORM_SECRET_SERVICE_H
#define KORVAN_APP_PLATFORM_SECRET_SERVICE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Stores secret under (kind, name) in the default collection, replacing an
 * older value; label is what keyring managers show. Returns 0, or -1 with a
 * malloc'ed error text in *error. */
int keyring_store(const char* kind, const char* name, const char* label,
                         const char* secret, char** error);

/* Returns 1 with the secret in *secret (free it with
 * keyring_free_secret), 0 when there is no such item, -1 with a
 * malloc'ed error text in *error. */
int keyring_lookup(const char* kind, const char* name, char** secret, char** error);

/* Removes the item; 0 also when there was none, -1 with a malloc'ed error
 * text in *error. */
int keyring_remove(const char* kind, const char* name, char** error);

/* Clears and frees a secret from keyring_lookup; null is fine. */
void keyring_free_secret(char* secret);

#ifdef __cplusplus
}
#endif

#endif
