/*
 * Wraps libsecret's synchronous password calls so that callers see plain C strings and int
 * results. The store, lookup and remove calls pass the same schema and the same two attributes,
 * which is how a later call finds an earlier item. Failures go through fail(), which turns the
 * GError into text the caller owns.
 */
#include "secret_service.h"

#include <libsecret/secret.h>

#include <stdlib.h>
#include <string.h>

static const SecretSchema* korvan_schema(void)
{
    /* Static because the function hands out its address; the NULL entry ends the attribute list. */
    static const SecretSchema schema = {
        .name = "Korvan.Secret",
        .flags = SECRET_SCHEMA_NONE,
        .attributes =
            {
                {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                {NULL, 0},
            },
    };
    return &schema;
}

/* Takes over gerror and frees it. The text is copied with strdup so that callers can release it
   with free(). A null gerror, as when a store returns false without details, gets the fixed text. */
static int fail(GError* gerror, char** error)
{
    *error = strdup(gerror ? gerror->message : "unknown Secret Service failure");
    g_clear_error(&gerror);
    return -1;
}

int keyring_store(const char* kind, const char* name, const char* label,
                         const char* secret, char** error)
{
    GError* gerror = NULL;
    gboolean stored = secret_password_store_sync(korvan_schema(), SECRET_COLLECTION_DEFAULT,
                                                 label, secret, NULL, &gerror, "kind", kind,
                                                 "name", name, NULL);
    if (!stored || gerror)
        return fail(gerror, error);
    return 0;
}

int keyring_lookup(const char* kind, const char* name, char** secret, char** error)
{
    GError* gerror = NULL;
    gchar* found = secret_password_lookup_sync(korvan_schema(), NULL, &gerror, "kind", kind,
                                               "name", name, NULL);
    if (gerror) {
        secret_password_free(found);
        return fail(gerror, error);
    }
    *secret = found;
    /* NULL without an error means no item matched, which is a normal result and not a failure. */
    return found ? 1 : 0;
}

int keyring_remove(const char* kind, const char* name, char** error)
{
    GError* gerror = NULL;
    /* False without an error means there was nothing to remove. */
    secret_password_clear_sync(korvan_schema(), NULL, &gerror, "kind", kind, "name", name, NULL);
    if (gerror)
        return fail(gerror, error);
    return 0;
}

void keyring_free_secret(char* secret)
{
    secret_password_free(secret);
}
