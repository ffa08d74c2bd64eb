// The page's error-reporting client: release builds only, and only when the build was
// given a reporting address (PELLORA_PAGE_REPORTING_DSN at build time; none by default).
declare const __PAGE_REPORTING_DSN__: string;

export async function startErrorReporting(): Promise<void> {
  if (!import.meta.env.PROD || !__PAGE_REPORTING_DSN__) return;
  const Sentry = await import("@sentry/react");
  Sentry.init({
    dsn: __PAGE_REPORTING_DSN__,
    integrations: [Sentry.browserTracingIntegration(), Sentry.replayIntegration()],
    tracesSampleRate: 1.0,
    replaysSessionSampleRate: 0.1,
    replaysOnErrorSampleRate: 1.0,
  });
}
