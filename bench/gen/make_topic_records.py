#!/usr/bin/env python3
"""PubMed MEDLINE downloads with planted topics for testing a records base map.

Each topic is a set of MeSH headings drawn at random from the whole tree, so that a
topic cuts across the branches. Each record belongs to one topic and is indexed with a
few of its headings (some more often than others), now and then one heading of another
topic, the check tags most records carry (Humans, Female, Male, Animals, Adult) and
now and then a descriptor the tree lacks. Some PMIDs come again in a later file with
other headings: the later record is the one that counts.

    make_topic_records.py TREEFILE OUTDIR [--topics 8] [--per-topic 25]
                          [--records 4000] [--files 2] [--seed 1]

writes OUTDIR/topics-1.txt ... and OUTDIR/truth.json (the topic of each heading).
"""

import argparse
import json
import os
import random

CHECK_TAGS = [("Humans", 0.7), ("Female", 0.4), ("Male", 0.4), ("Animals", 0.2), ("Adult", 0.15)]
NOT_IN_TREE = "Heading Newer Than The Tree"


def read_tree(path):
    """[(tree number, heading)] of either listing form."""
    with open(path, encoding="utf-8-sig") as f:
        lines = [l for l in f.read().splitlines() if l]
    if lines[0].split("\t")[0] == "Tree Number":
        return [(c[0], c[2]) for c in (l.split("\t") for l in lines[1:])]
    return [(l.rsplit(";", 1)[1], l.rsplit(";", 1)[0]) for l in lines]


def plant(tree, topics, per_topic, rng):
    """{heading: topic}: headings from across the tree, none a check tag."""
    tags = {t for t, _ in CHECK_TAGS}
    headings = sorted({h for _, h in tree} - tags)
    chosen = rng.sample(headings, topics * per_topic)
    return {h: i // per_topic for i, h in enumerate(chosen)}


def record_headings(topic_headings, topic, rng, all_topic_headings):
    own = topic_headings[topic]
    # Zipf-like: the first headings of a topic are indexed more often.
    weights = [1.0 / (1 + k) ** 0.7 for k in range(len(own))]
    picked = set()
    for _ in range(rng.randint(4, 9)):
        picked.add(rng.choices(own, weights)[0])
    if rng.random() < 0.15:
        picked.add(rng.choice(all_topic_headings))
    for tag, share in CHECK_TAGS:
        if rng.random() < share:
            picked.add(tag)
    if rng.random() < 0.05:
        picked.add(NOT_IN_TREE)
    return sorted(picked)


def medline(pmid, headings, rng):
    lines = ["PMID- %d" % pmid, "TI  - A study of topic records."]
    for h in headings:
        star = "*" if rng.random() < 0.3 else ""
        qual = "/therapy" if rng.random() < 0.3 else ""
        lines.append("MH  - %s%s%s" % (star, h, qual))
    return "\n".join(lines) + "\n"


def generate(tree_path, outdir, topics=8, per_topic=25, records=4000, files=2, seed=1):
    rng = random.Random(seed)
    tree = read_tree(tree_path)
    topic_of = plant(tree, topics, per_topic, rng)
    topic_headings = [[h for h, t in topic_of.items() if t == k] for k in range(topics)]
    all_topic = sorted(topic_of)
    per_file = (records + files - 1) // files
    paths = []
    pmid = 1000
    for f in range(files):
        path = os.path.join(outdir, "topics-%d.txt" % (f + 1))
        with open(path, "w", encoding="utf-8") as out:
            for _ in range(per_file):
                # One record in 20 of a later file repeats a PMID of an earlier one.
                again = f > 0 and rng.random() < 0.05
                this = rng.randint(1001, 1000 + per_file) if again else pmid + 1
                if not again:
                    pmid += 1
                topic = rng.randrange(topics)
                out.write("\n" + medline(this, record_headings(topic_headings, topic, rng, all_topic), rng))
        paths.append(path)
    with open(os.path.join(outdir, "truth.json"), "w") as f:
        json.dump({"topic_of": topic_of, "check_tags": [t for t, _ in CHECK_TAGS], "not_in_tree": NOT_IN_TREE}, f)
    return paths, topic_of


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("tree")
    ap.add_argument("outdir")
    ap.add_argument("--topics", type=int, default=8)
    ap.add_argument("--per-topic", type=int, default=25)
    ap.add_argument("--records", type=int, default=4000)
    ap.add_argument("--files", type=int, default=2)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    os.makedirs(a.outdir, exist_ok=True)
    paths, _ = generate(a.tree, a.outdir, a.topics, a.per_topic, a.records, a.files, a.seed)
    print("\n".join(paths))


if __name__ == "__main__":
    main()
