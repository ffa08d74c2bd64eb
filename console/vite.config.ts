import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The host embeds dist/ as a handful of files, so the fonts travel inside the stylesheet
// and the script stays in one chunk.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: {
    __PAGE_REPORTING_DSN__: JSON.stringify(process.env.PELLORA_PAGE_REPORTING_DSN ?? ""),
  },
  build: {
    sourcemap: true,
    assetsInlineLimit: (file) => (file.endsWith(".woff2") ? true : undefined),
    rolldownOptions: { output: { codeSplitting: false } },
  },
});
