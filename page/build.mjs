// Builds the page into the folder given (the gateway serves it as it lies there): the script
// bundled and minified, its styles, and the one HTML file. Nothing in it is fetched from
// elsewhere when it runs.
//   node build.mjs OUT
import { build } from "esbuild";
import { copyFile, mkdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
    console.error("usage: node build.mjs OUT");
    process.exit(2);
}
await mkdir(out, { recursive: true });
await build({
    entryPoints: [join(here, "src", "main.tsx")],
    bundle: true,
    minify: true,
    format: "esm",
    target: ["chrome110", "firefox110", "safari16"],
    jsx: "automatic",
    jsxImportSource: "preact",
    outfile: join(out, "app.js"),
    logLevel: "warning",
});
await copyFile(join(here, "index.html"), join(out, "index.html"));
await copyFile(join(here, "src", "style.css"), join(out, "style.css"));
