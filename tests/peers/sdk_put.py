"""Writes one object with the AWS SDK's own client code (botocore, SigV4,
path style), as another program would: sdk_put.py ENDPOINT KEY_ID SECRET
BUCKET KEY FILE. Exits non-zero when the service refuses it."""
import sys

import botocore.config
import botocore.session

endpoint, key_id, secret, bucket, key, path = sys.argv[1:7]
session = botocore.session.get_session()
client = session.create_client(
    "s3", region_name="us-east-1", endpoint_url=endpoint, aws_access_key_id=key_id,
    aws_secret_access_key=secret,
    config=botocore.config.Config(signature_version="s3v4", s3={"addressing_style": "path"}))
with open(path, "rb") as body:
    client.put_object(Bucket=bucket, Key=key, Body=body.read())
