#!/usr/bin/env python3
"""Checks examples/cluster/verify-archive-job.yaml against the Kubernetes Job
schema (batch/v1 and core/v1, the fields of each object that the manifest
uses, closed, so that a misspelt or misplaced field fails; kubectl checks
only against a server), then against the project: an Indexed Job whose
container runs the shard runner that the package installs, as many shards
as completions, the index from JOB_COMPLETION_INDEX, the archive mounted
read-only, and the image that scripts/image.sh builds for this version.

Usage: job_manifest_test.py MANIFEST SOURCE_DIR
"""
import re
import sys

import jsonschema
import yaml

QUANTITY = {"anyOf": [{"type": "integer", "minimum": 0},
                      {"type": "string",
                       "pattern": r"^([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][0-9]+|[KMGTPE]i|[numkMGTPE])?$"}]}
NAME = {"type": "string", "pattern": r"^[a-z0-9]([-a-z0-9]*[a-z0-9])?$", "maxLength": 63}
SUBDOMAIN = {"type": "string", "pattern": r"^[a-z0-9]([-a-z0-9]*[a-z0-9])?(\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*$",
             "maxLength": 253}
STRINGS = {"type": "array", "items": {"type": "string"}}
MAP = {"type": "object", "additionalProperties": {"type": "string"}}
COUNT = {"type": "integer", "minimum": 0, "maximum": 2**31 - 1}
ANY = {}


def closed(required, **properties):
    return {"type": "object", "required": required, "properties": properties,
            "additionalProperties": False}


ENV_VAR = closed(["name"], name={"type": "string", "pattern": r"^[-._a-zA-Z][-._a-zA-Z0-9]*$"},
                 value={"type": "string"}, valueFrom={"type": "object"})
VOLUME_MOUNT = closed(["name", "mountPath"], name=NAME, mountPath={"type": "string", "minLength": 1},
                      readOnly={"type": "boolean"}, recursiveReadOnly={"enum": ["Disabled", "IfPossible", "Enabled"]},
                      subPath={"type": "string"}, subPathExpr={"type": "string"},
                      mountPropagation={"enum": ["None", "HostToContainer", "Bidirectional"]})
RESOURCES = closed([], requests={"type": "object", "additionalProperties": QUANTITY},
                   limits={"type": "object", "additionalProperties": QUANTITY},
                   claims={"type": "array"})
CONTAINER = closed(
    ["name", "image"], name=NAME, image={"type": "string", "minLength": 1}, command=STRINGS, args=STRINGS,
    env={"type": "array", "items": ENV_VAR}, envFrom={"type": "array"}, resources=RESOURCES,
    volumeMounts={"type": "array", "items": VOLUME_MOUNT}, workingDir={"type": "string"},
    imagePullPolicy={"enum": ["Always", "IfNotPresent", "Never"]}, securityContext={"type": "object"},
    ports=ANY, livenessProbe=ANY, readinessProbe=ANY, startupProbe=ANY, lifecycle=ANY, resizePolicy=ANY,
    restartPolicy=ANY, stdin=ANY, stdinOnce=ANY, tty=ANY, terminationMessagePath=ANY,
    terminationMessagePolicy=ANY, volumeDevices=ANY)
VOLUME = {"type": "object", "required": ["name"], "properties": {
    "name": NAME,
    "persistentVolumeClaim": closed(["claimName"], claimName=SUBDOMAIN, readOnly={"type": "boolean"})},
    "minProperties": 2, "maxProperties": 2}
POD = closed(
    ["containers"], containers={"type": "array", "items": CONTAINER, "minItems": 1},
    initContainers={"type": "array", "items": CONTAINER}, volumes={"type": "array", "items": VOLUME},
    restartPolicy={"enum": ["Never", "OnFailure"]},  # a Job's pods may not restart Always
    **{k: ANY for k in [
        "activeDeadlineSeconds", "affinity", "automountServiceAccountToken", "dnsConfig", "dnsPolicy",
        "enableServiceLinks", "ephemeralContainers", "hostAliases", "hostIPC", "hostNetwork", "hostPID",
        "hostUsers", "hostname", "imagePullSecrets", "nodeName", "nodeSelector", "os", "overhead",
        "preemptionPolicy", "priority", "priorityClassName", "readinessGates", "resourceClaims",
        "runtimeClassName", "schedulerName", "schedulingGates", "securityContext", "serviceAccountName",
        "setHostnameAsFQDN", "shareProcessNamespace", "subdomain", "terminationGracePeriodSeconds",
        "tolerations", "topologySpreadConstraints"]})
METADATA = closed([], name=NAME, namespace=NAME, labels=MAP, annotations=MAP, generateName={"type": "string"})
JOB = closed(
    ["apiVersion", "kind", "metadata", "spec"], apiVersion={"const": "batch/v1"}, kind={"const": "Job"},
    metadata=METADATA,
    spec=closed(
        ["template"], completionMode={"enum": ["NonIndexed", "Indexed"]}, completions=COUNT,
        parallelism=COUNT, backoffLimit=COUNT, backoffLimitPerIndex=COUNT, maxFailedIndexes=COUNT,
        activeDeadlineSeconds={"type": "integer", "minimum": 1}, ttlSecondsAfterFinished=COUNT,
        suspend={"type": "boolean"}, podFailurePolicy={"type": "object"}, podReplacementPolicy=ANY,
        successPolicy=ANY, manualSelector=ANY, selector=ANY, managedBy=ANY,
        template=closed(["spec"], metadata=METADATA, spec=POD)))


def main(manifest_path, source_dir):
    job = yaml.safe_load(open(manifest_path))
    failures = [f"{'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}"
                for e in jsonschema.Draft202012Validator(JOB).iter_errors(job)]
    if failures:
        return failures
    body = job["spec"]
    pod = body["template"]["spec"]
    (container,) = pod["containers"]
    argv = container.get("command", []) + container.get("args", [])
    version = re.search(r"^project\(morra-verify VERSION ([0-9.]+) ", open(f"{source_dir}/CMakeLists.txt").read(),
                        re.M).group(1)
    volumes = {v["name"]: v for v in pod.get("volumes", [])}
    mounts = {m["name"]: m for m in container.get("volumeMounts", [])}

    def want(ok, what):
        if not ok:
            failures.append(what)

    # The Kubernetes rules across fields that a schema does not say.
    want(body.get("completionMode") == "Indexed" or "backoffLimitPerIndex" not in body,
         "backoffLimitPerIndex needs completionMode Indexed")
    want("maxFailedIndexes" not in body or "backoffLimitPerIndex" in body,
         "maxFailedIndexes needs backoffLimitPerIndex")
    want(all(name in volumes for name in mounts), f"a volume mount names no volume: {sorted(mounts)}")
    # The project's.
    want(body.get("completionMode") == "Indexed", "the Job is not Indexed")
    want(container["image"] == f"localhost/morra-verify:{version}",
         f"image {container['image']}, want localhost/morra-verify:{version} (scripts/image.sh)")
    want(argv[:1] == ["/usr/share/morra-verify/verify-shard"] and len(argv) >= 5,
         f"the container does not run the package's shard runner: {argv}")
    if len(argv) >= 5:
        archive, results, index, count = argv[1:5]
        want(index == "$(JOB_COMPLETION_INDEX)", f"the shard index is {index}, not $(JOB_COMPLETION_INDEX)")
        want(count == str(body.get("completions")), f"{count} shards but {body.get('completions')} completions")
        by_path = {m["mountPath"]: m for m in mounts.values()}
        want(archive in by_path and by_path[archive].get("readOnly") is True,
             f"the archive {archive} is not a read-only mount")
        want(results in by_path and not by_path[results].get("readOnly"),
             f"the results {results} are not a writable mount")
    return failures


if __name__ == "__main__":
    failures = main(*sys.argv[1:])
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        sys.exit(1)
    print("job manifest: a valid Indexed Job that runs the shard runner of this version's image")
